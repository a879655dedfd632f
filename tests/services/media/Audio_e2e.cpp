// A page in the running container records with the simulated microphone, mixes in a sound of
// its package, and plays the recording back: WebKitGTK under Xvfb, sound on the loopback device.
#include "platform/audio/CaptureSource.h"
#include "services/ContainerPage.h"
#include "testkit/AudioFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Records a second with the package's "ding.wav" added at once, then plays the recording from
// the address the stop event carries.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script src="_vantoro/vantoro.js"></script><script>
function report(kind, value) { Vantoro.exec('AudioProbe', 'report', [kind, JSON.stringify(value)]); }
document.addEventListener('vantoro.audio.record.error', function (e) { report('error', e.text); });
document.addEventListener('vantoro.audio.record.stop', function (e) {
    report('recorded', {text: e.text, url: e.url, list: Vantoro.recordinglist.slice()});
    Vantoro.exec('VantoroAudio', 'startPlaying', [e.url]);
});
document.addEventListener('vantoro.audio.play.stop', function (e) { report('played', {text: e.text, url: e.url}); });
function waitForContainer() {
    if (Vantoro.isnative !== true) { setTimeout(waitForContainer, 100); return; }
    Vantoro.exec('VantoroAudio', 'startRecording', ['lpcm', '44100', '2']);
    Vantoro.exec('VantoroAudio', 'addSound', ['ding.wav']);
    setTimeout(function () { Vantoro.exec('VantoroAudio', 'stopRecording', []); }, 1000);
}
window.addEventListener('load', waitForContainer);
</script></head><body>recorder</body></html>)HTML";

class AudioE2E : public ContainerPage {
protected:
    // The first argument matches the service name the page's report function passes to
    // Vantoro.exec.
    AudioE2E() : ContainerPage("AudioProbe", kPage) {}

    void SetUp() override {
        ContainerPage::SetUp();
        // The microphone is silent, so any non-zero sample in the recording comes from the added
        // sound.
        platform::Settings::shared().replace({{audio::CaptureSource::kSettingKey, "silence"}});
        const auto wav = documents.root() / "ding.wav";
        // The ding is written as 44.1 kHz stereo WAV, the same rate and channels the page records
        // with, and its bytes go into the package under the bare name the page's addSound uses.
        testkit::writePcmFile(wav, testkit::SoundFormat::Wav, ding, 44100, 2);
        bundle.packageFiles["ding.wav"] = testkit::readBytes(wav);
    }

    // The ding's samples, compared one by one with the recording below.
    const std::vector<std::int16_t> ding = testkit::distinctSamples(0.25, 7);
};

TEST_F(AudioE2E, APageRecordsWithAnAddedSoundAndPlaysTheRecordingBack) {
    launch();

    const auto recorded = waitForReport("recorded");
    // Without a record.stop report, the failure message shows the error report the page sent
    // instead, if any.
    ASSERT_TRUE(recorded.is_object()) << "no record.stop; error: " << reports()["error"];
    // As the first recording of the run it is numbered 001 in the _recordings folder of the
    // application and release cache.
    const fs::path file = documents.documents() / "VantoroCache" / bundle.kApp / bundle.kRel / "_recordings" /
                          "recording_001.lpcm";
    EXPECT_EQ(recorded["text"], "Recording Finished successfully!");
    EXPECT_EQ(recorded["url"], "file://" + file.string());
    EXPECT_EQ(recorded["list"], json({"recording_001.lpcm"}));

    const auto played = waitForReport("played");
    ASSERT_TRUE(played.is_object()) << "the recording never finished playing";
    EXPECT_EQ(played["text"], "Playing Finished successfully!");
    EXPECT_EQ(played["url"], recorded["url"]);

    // Silence from the microphone until the sound's offset, then exactly the sound.
    const auto written = testkit::readPcmFile(file);
    ASSERT_TRUE(written);
    // The .lpcm file is read back as CAF with the rate and channels the page asked for.
    EXPECT_TRUE(written->isCaf);
    EXPECT_EQ(written->sampleRate, 44100);
    EXPECT_EQ(written->channels, 2);
    const auto firstSound = std::find_if(written->samples.begin(), written->samples.end(), [](auto s) { return s != 0; });
    ASSERT_NE(firstSound, written->samples.end());
    const auto offset = static_cast<std::size_t>(firstSound - written->samples.begin());
    // With two interleaved channels an even index means the ding starts on a frame boundary; index
    // 88200, for example, would be frame 44100.
    EXPECT_EQ(offset % 2, 0u);
    ASSERT_GE(written->samples.size(), offset + ding.size());
    // The ding appears sample for sample from the offset and only zeros follow, so it was mixed in
    // once and unscaled.
    EXPECT_TRUE(std::equal(ding.begin(), ding.end(), written->samples.begin() + static_cast<std::ptrdiff_t>(offset)));
    EXPECT_TRUE(std::all_of(written->samples.begin() + static_cast<std::ptrdiff_t>(offset + ding.size()),
                            written->samples.end(), [](auto s) { return s == 0; }));
}

}  // namespace
