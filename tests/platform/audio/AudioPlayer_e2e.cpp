/*
 * Plays an MP3 end to end from a web page. A page script calls a registered command that opens the
 * file in an audio player, the player's delegate injects a DOM event when the sound ends, and the
 * page reports that event back through a second command. The test turns the GTK loop, rendering
 * the loopback device in virtual time, until a report arrives. It then checks the report, the
 * length of the heard tone and its 440 Hz level. State shared between the test and the command
 * lives in file-level globals.
 */
#include "testkit/ServedPage.h"

#include "core/bridge/CommandRegistry.h"
#include "core/bridge/VantoroWebView.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/script/ScriptText.h"
#include "testkit/AudioFixtures.h"
#include "testkit/GtkTestSupport.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tolbin::test::pumpUntil;

namespace {

// Set by the test before the page loads; AudioProbe::play opens it.
std::filesystem::path soundFile;
// Keeps the player alive after play returns; the render timer renders only once it is set.
std::shared_ptr<audio::AudioPlayer> playing;
// Each string the page passed to report, in order; the test waits until this holds one.
std::vector<std::string> reports;

// Tells the page when the sound is over, as the player command does.
class FinishedEvent : public audio::AudioPlayerDelegate {
public:
    explicit FinishedEvent(std::weak_ptr<VantoroWebView> webView) : webView_(std::move(webView)) {}
    // The view is held weakly, so a view that is already gone gets no event and is not kept alive
    // by the delegate.
    void audioPlayerDidFinishPlaying(audio::AudioPlayer&, bool successfully) override {
        if (auto view = webView_.lock()) view->injectJS(platform::EventScript("vantoro.test.audio.finished").field("success", successfully));
    }
    void audioPlayerDecodeErrorDidOccur(audio::AudioPlayer&, const std::string& error) override {
        if (auto view = webView_.lock()) view->injectJS(platform::EventScript("vantoro.test.audio.error").field("error", error));
    }

private:
    std::weak_ptr<VantoroWebView> webView_;
};
// Held at file scope so the delegate outlives the play call that makes it.
std::shared_ptr<FinishedEvent> delegate;

class AudioProbe : public VantoroCommand {
public:
    // If the file does not open, nothing plays and the page never reports, so the test fails on
    // its wait.
    void play(const Arguments&, const Options&) {
        playing = audio::AudioPlayer::initWithContentsOfFile(soundFile);
        if (!playing) return;
        delegate = std::make_shared<FinishedEvent>(webView());
        playing->setDelegate(delegate);
        playing->play();
    }
    void report(const Arguments& arguments, const Options&) { reports.push_back(arguments.at(0)); }
};

const char* kPage = R"HTML(<html><head><script src="/vantoro.js"></script></head><body><script>
document.addEventListener('vantoro.test.audio.finished', function (e) {
    Vantoro.exec('AudioProbe', 'report', ['finished ' + e.success]);
});
document.addEventListener('vantoro.test.audio.error', function (e) {
    Vantoro.exec('AudioProbe', 'report', ['error ' + e.error]);
});
Vantoro.exec('AudioProbe', 'play');
</script></body></html>)HTML";

TEST(AudioPlayerE2E, APageCommandPlaysAnMp3AndThePageHearsWhenItFinished) {
    ASSERT_TRUE(tolbin::test::startGtk()) << "GTK needs a display (run under xvfb-run)";
    testkit::LoopbackAudio sound;
    ScratchFolder folder;
    soundFile = folder.path() / "tone.mp3";
    testkit::makeMp3(soundFile, {.tones = {{440, 1.5}}, .channels = 2}, 128);
    CommandRegistry::registerClass<AudioProbe>("AudioProbe",
                                               {{"play", &AudioProbe::play}, {"report", &AudioProbe::report}});

    ServedPage served("audio", kPage);
    served.load();
    // The sound device keeps virtual time: 20 ms of sound each turn of the main loop once the
    // page has started the sound.
    const guint renderer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            if (playing) static_cast<testkit::LoopbackAudio*>(data)->render(0.02);
            return G_SOURCE_CONTINUE;
        },
        &sound);
    const bool reported = pumpUntil([] { return !reports.empty(); });
    g_source_remove(renderer);
    ASSERT_TRUE(reported) << "the page never heard the end of the sound";

    EXPECT_EQ(reports, std::vector<std::string>{"finished true"});
    const auto mono = sound.mono();
    const auto first = testkit::firstNonSilentFrame(mono);
    const auto last = testkit::lastNonSilentFrame(mono);
    ASSERT_TRUE(first && last);
    // The tone was made 1.5 s long, so the span between the first and last non-silent frames, in
    // seconds at the device rate, must be within 30 ms of that.
    EXPECT_NEAR(static_cast<double>(*last - *first) / testkit::LoopbackAudio::kRate, 1.5, 0.03);
    // The level is measured over 44100 frames starting 10000 frames after the onset.
    EXPECT_GT(testkit::goertzelLevel(mono, *first + 10000, 44100, 440), 0.3);
    // Drops the player before the scratch folder that holds its file goes away at the end of the
    // scope.
    playing.reset();
}

}  // namespace
