/*
 * Checks CaptureSource and Recorder against a virtual RunLoop clock, so advancing it by t seconds
 * yields exactly rate * t frames. The capture setting picks the source: "silence", "tone",
 * "tone:<Hz>" or a sound file path, and SetUp points it at a looping WAV. Recorders write linear
 * PCM into CAF, WAV or AIFF, or AAC as ADTS, and they report to a Heard delegate through the run
 * loop. Because of that, tests advance the clock after stop before they check events.
 * Interruptions come from the shared AudioSession, and a file size limit forces an encode error.
 */
#include "platform/audio/CaptureSource.h"
#include "platform/audio/Recorder.h"
#include "platform/audio/SoundFile.h"

#include "platform/runtime/AudioSession.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/AudioFixtures.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using audio::AudioFormatId;
using audio::CaptureSource;
using audio::Recorder;
using platform::RunLoop;

namespace {

// The loop's samples from its start, repeated to `frames` frames.
std::vector<std::int16_t> looped(const std::vector<std::int16_t>& loop, std::size_t frames) {
    // Appends whole copies of the loop until there are at least frames * 2 samples, then cuts to
    // that size. For example, 22050 frames from the 10000-frame loop take three copies, 60000
    // samples, cut to 44100.
    std::vector<std::int16_t> samples;
    while (samples.size() < frames * 2) samples.insert(samples.end(), loop.begin(), loop.end());
    samples.resize(frames * 2);
    return samples;
}

// Keeps each delegate callback as a string in arrival order, with the text of the last encode
// error.
struct Heard : audio::RecorderDelegate {
    void audioRecorderDidFinishRecording(Recorder&, bool successfully) override {
        events.push_back(successfully ? "finished" : "finished with error");
    }
    void audioRecorderEncodeErrorDidOccur(Recorder&, const std::string& error) override {
        events.push_back("encode error");
        this->error = error;
    }
    void audioRecorderBeginInterruption(Recorder&) override { events.push_back("interrupted"); }
    void audioRecorderEndInterruption(Recorder&, bool shouldResume) override {
        events.push_back(shouldResume ? "may resume" : "ended");
    }
    std::vector<std::string> events;
    std::string error;
};

// Sources in step with the virtual clock.
class RecorderTest : public ::testing::Test {
protected:
    // The virtual clock is switched on before any source opens. The capture setting names the loop
    // file only after that file has been written.
    void SetUp() override {
        RunLoop::useVirtualClock(true);
        loopFile = folder.path() / "loop.wav";
        testkit::writePcmFile(loopFile, testkit::SoundFormat::Wav, loop, 44100, 2);
        capture(loopFile.string());
    }
    // Settings and the run loop are shared, so both are reset here; otherwise one test's capture
    // setting and clock would remain for the next.
    void TearDown() override {
        RunLoop::resetForTests();
        platform::Settings::shared().replace(nlohmann::json::object());
    }

    static void capture(const std::string& setting) {
        platform::Settings::shared().replace({{CaptureSource::kSettingKey, setting}});
    }

    // Uses EXPECT because ASSERT cannot be used where a value is returned, so callers must check
    // the result, which is null when initWithURL refuses. Every recorder shares the one heard
    // delegate, so events from several recorders collect in one list.
    std::shared_ptr<Recorder> recorder(const char* name, AudioFormatId format, double rate = 44100, int channels = 2) {
        std::string error;
        auto made = Recorder::initWithURL(folder.path() / name, {format, rate, channels}, &error);
        EXPECT_TRUE(made) << error;
        if (made) made->setDelegate(heard);
        return made;
    }

    ScratchFolder folder;
    // A 10000-frame loop divides none of the 22050, 66150 or 88200 frames recorded, so a restart
    // at the wrong place in the loop would show.
    const std::vector<std::int16_t> loop = testkit::distinctSamples(10000.0 / 44100, 0);
    std::filesystem::path loopFile;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

// For each setting, a read before start gives 0 frames, and a read 0.5 s after start gives 22050.
// The stop comes at 0.75 s, and a read a further 1 s later gives 11025, the quarter second before
// the stop. Both "tone" and "tone:440" must show a 440 Hz level of 0.5, and a 1000 Hz tone none.
TEST_F(RecorderTest, SimulatedSourcesMakeFramesAsTheClockMoves) {
    struct Case {
        std::string setting;
        double level;  // of the 440 Hz component
    };
    for (const Case& c : {Case{"silence", 0.0}, Case{"tone", 0.5}, Case{"tone:440", 0.5}, Case{"tone:1000", 0.0}}) {
        SCOPED_TRACE(c.setting);
        capture(c.setting);
        auto source = CaptureSource::open(44100, 1);
        ASSERT_TRUE(source);
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(source->read(pcm), 0u) << "nothing before the start";
        source->start();
        RunLoop::advance(0.5);
        EXPECT_EQ(source->read(pcm), 22050u);
        RunLoop::advance(0.25);
        source->stop();
        RunLoop::advance(1.0);
        EXPECT_EQ(source->read(pcm), 11025u) << "what came before the stop, and nothing after";
        const auto samples = testkit::toFloat(pcm, 1);
        EXPECT_NEAR(testkit::goertzelLevel(samples, 0, samples.size(), 440), c.level, 0.02);
        if (c.setting == "silence") {
            EXPECT_EQ(testkit::rms(samples, 0, samples.size()), 0.0);
        }
    }
}

// A stereo source made from the loop file yields the loop from its start, repeated: 0.5 s is 22050
// frames.
TEST_F(RecorderTest, ASoundFileSourceLoopsItsSamples) {
    auto source = CaptureSource::open(44100, 2);
    ASSERT_TRUE(source);
    source->start();
    RunLoop::advance(0.5);
    std::vector<std::int16_t> pcm;
    source->read(pcm);
    EXPECT_EQ(pcm, looped(loop, 22050));
}

// Settings that cannot be parsed and a file that does not exist open nothing and leave an error
// text. A zero rate or three channels are refused even for silence.
TEST_F(RecorderTest, BadSettingsOrShapesOpenNoSource) {
    for (const char* setting : {"tone:abc", "tone:-5", "tones", "/no/such/sound.wav"}) {
        SCOPED_TRACE(setting);
        capture(setting);
        std::string error;
        EXPECT_FALSE(CaptureSource::open(44100, 2, &error));
        EXPECT_FALSE(error.empty());
    }
    capture("silence");
    EXPECT_FALSE(CaptureSource::open(0, 2));
    EXPECT_FALSE(CaptureSource::open(44100, 3));
}

// One second is recorded, two paused, then half a second more. currentTime stays 1.0 through the
// pause, and the file holds 66150 frames that read straight on through the loop from its start. So
// the paused time neither appears in the file nor skips part of the loop. After stop, record
// returns false.
TEST_F(RecorderTest, LinearPcmIsALittleEndianCafOfEveryFrameCapturedOutsidePauses) {
    auto recording = recorder("take.caf", AudioFormatId::LinearPcm);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->record());
    RunLoop::advance(1.0);
    EXPECT_DOUBLE_EQ(recording->currentTime(), 1.0);
    recording->pause();
    EXPECT_FALSE(recording->isRecording());
    RunLoop::advance(2.0);
    EXPECT_DOUBLE_EQ(recording->currentTime(), 1.0);
    ASSERT_TRUE(recording->record());
    RunLoop::advance(0.5);
    recording->stop();
    EXPECT_TRUE(heard->events.empty()) << "the delegate hears later, from the run loop";
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events, std::vector<std::string>{"finished"});
    EXPECT_FALSE(recording->record());

    const auto written = testkit::readPcmFile(recording->url());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->isCaf);
    EXPECT_TRUE(written->is16Bit);
    EXPECT_EQ(testkit::cafFormatFlags(recording->url()), 2u);
    EXPECT_EQ(written->sampleRate, 44100);
    EXPECT_EQ(written->samples, looped(loop, 66150));
}

// Ends as stop does, once the clock reaches the duration: every frame up to it, none after.
TEST_F(RecorderTest, ARecordingForADurationStopsByItselfOnTheClock) {
    auto recording = recorder("timed.caf", AudioFormatId::LinearPcm);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(recording->recordForDuration(2.0));
    // At 1.99 s the 2 s limit is not yet reached; the last 0.01 s reaches it, and the file then
    // holds exactly 88200 frames.
    RunLoop::advance(1.99);
    EXPECT_TRUE(recording->isRecording());
    EXPECT_TRUE(heard->events.empty());
    RunLoop::advance(0.01);
    EXPECT_FALSE(recording->isRecording());
    RunLoop::advance(1.0);
    EXPECT_EQ(heard->events, std::vector<std::string>{"finished"});
    const auto written = testkit::readPcmFile(recording->url());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->samples, looped(loop, 88200));

    // Stopped by hand first, the duration ends nothing more.
    auto early = recorder("early.caf", AudioFormatId::LinearPcm);
    ASSERT_TRUE(early->recordForDuration(2.0));
    RunLoop::advance(0.5);
    early->stop();
    RunLoop::advance(3.0);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"finished", "finished"}));

    // The clock runs on through a pause: the limit still ends a resumed recording.
    auto paused = recorder("paused.caf", AudioFormatId::LinearPcm);
    ASSERT_TRUE(paused->recordForDuration(2.0));
    RunLoop::advance(0.5);
    paused->pause();
    RunLoop::advance(0.5);
    ASSERT_TRUE(paused->record());
    // The limit counts clock time: 0.5 s recorded, 0.5 s paused, then 1.0 s more reach 2 s. The
    // recording ends with 1.5 s, 66150 frames, and currentTime reads 0 once finished.
    RunLoop::advance(1.0);
    EXPECT_FALSE(paused->isRecording());
    EXPECT_DOUBLE_EQ(paused->currentTime(), 0.0) << "finished";
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events.size(), 3u);
    EXPECT_EQ(testkit::readPcmFile(paused->url())->frames(), 66150u);
}

// Bytes 8 to 11 hold the container's type tag. Mono at 44100 Hz for 0.5 s gives 22050 frames in
// either container.
TEST_F(RecorderTest, LinearPcmGoesIntoTheFileTypeAsked) {
    struct Case {
        const char* name;
        audio::AudioFileType fileType;
        std::string head;  // the container's tag, from byte 8
    };
    for (const Case& c : {Case{"take.wav", audio::AudioFileType::Wav, "WAVE"},
                          Case{"take.aiff", audio::AudioFileType::Aiff, "AIFF"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto recording = Recorder::initWithURL(folder.path() / c.name, {AudioFormatId::LinearPcm, 44100, 1, c.fileType},
                                               &error);
        ASSERT_TRUE(recording) << error;
        recording->record();
        RunLoop::advance(0.5);
        recording->stop();
        EXPECT_EQ(testkit::readBytes(recording->url()).substr(8, 4), c.head);
        const auto written = testkit::readPcmFile(recording->url());
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->is16Bit);
        EXPECT_EQ(written->channels, 1);
        EXPECT_EQ(written->frames(), 22050u);
    }
}

TEST_F(RecorderTest, RecordingsTakeTheirRateAndChannels) {
    capture("tone");
    auto recording = recorder("mono.caf", AudioFormatId::LinearPcm, 22050, 1);
    ASSERT_TRUE(recording);
    recording->record();
    RunLoop::advance(0.5);
    recording->stop();
    const auto written = testkit::readPcmFile(recording->url());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->sampleRate, 22050);
    EXPECT_EQ(written->channels, 1);
    EXPECT_EQ(written->frames(), 11025u);
}

// Masking the second byte with 0xF6 keeps the last four bits of the 12-bit ADTS sync word and the
// two layer bits, which must be zero. The stream must decode to about a second of 44100 Hz stereo,
// and the 440 Hz level is measured from 0.25 s for 0.5 s, away from both ends.
TEST_F(RecorderTest, AacIsAnAdtsStreamThatOurDecoderPlays) {
    capture("tone");
    auto recording = recorder("take.aac", AudioFormatId::Mpeg4Aac);
    ASSERT_TRUE(recording);
    recording->record();
    RunLoop::advance(1.0);
    recording->stop();
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events, std::vector<std::string>{"finished"});

    const std::string bytes = testkit::readBytes(recording->url());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]) & 0xF6, 0xF0) << "an ADTS sync word";
    const auto decoded = audio::SoundFile::decode(recording->url());
    ASSERT_TRUE(decoded.sound) << decoded.error;
    EXPECT_EQ(decoded.sound->sampleRate, 44100);
    EXPECT_EQ(decoded.sound->channels, 2);
    EXPECT_NEAR(decoded.sound->duration(), 1.0, 0.05);
    const auto mono = testkit::toFloat(decoded.sound->samples, 2);
    EXPECT_NEAR(testkit::goertzelLevel(mono, 11025, 22050, 440), 0.5, 0.05);
}

// Each case must be refused with an error naming its cause: iLBC, no format, a zero rate, zero
// channels, or AAC at 12345 Hz. Any file left at the path is removed before the next case.
TEST_F(RecorderTest, FormatsWithoutAnEncoderOrBadSettingsFailClearly) {
    struct Case {
        AudioFormatId format;
        double rate;
        int channels;
        const char* says;
    };
    for (const Case& c : {Case{AudioFormatId::AppleIlbc, 8000, 1, "iLBC"}, Case{AudioFormatId::None, 44100, 2, "format"},
                          Case{AudioFormatId::LinearPcm, 0, 2, "sample rate"},
                          Case{AudioFormatId::LinearPcm, 44100, 0, "channels"},
                          Case{AudioFormatId::Mpeg4Aac, 12345, 2, "AAC"}}) {
        SCOPED_TRACE(c.says);
        std::string error;
        const auto file = folder.path() / "refused";
        EXPECT_FALSE(Recorder::initWithURL(file, {c.format, c.rate, c.channels}, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        std::filesystem::remove(file);
    }
}

// The interruption's begin stops the recording, and its end only reports "may resume", so
// currentTime stays at the 0.5 s recorded before it. After the recorder is released, a new
// interruption no longer reaches heard, even though heard is still alive.
TEST_F(RecorderTest, AnInterruptionPausesTheRecordingAndItsEndMayResumeIt) {
    auto recording = recorder("take.caf", AudioFormatId::LinearPcm);
    recording->record();
    RunLoop::advance(0.5);
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    RunLoop::advance(1.0);
    EXPECT_FALSE(recording->isRecording());
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::End);
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events, (std::vector<std::string>{"interrupted", "may resume"}));
    EXPECT_DOUBLE_EQ(recording->currentTime(), 0.5);
    recording.reset();
    platform::AudioSession::shared().interrupt(platform::AudioSession::Interruption::Begin);
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events.size(), 2u) << "a recorder that is gone hears nothing";
}

// Stereo 16-bit at 44100 Hz needs 176400 bytes a second, past the 32 KiB limit, so a write fails
// within the second. The recording ends with the encode error alone, and the later stop sends no
// finish.
TEST_F(RecorderTest, AFailedWriteIsAnEncodeErrorAndEndsTheRecording) {
    auto recording = recorder("take.caf", AudioFormatId::LinearPcm);
    {
        testkit::FileSizeLimit full(32 * 1024);
        recording->record();
        RunLoop::advance(1.0);
    }
    EXPECT_EQ(heard->events, std::vector<std::string>{"encode error"});
    EXPECT_FALSE(heard->error.empty());
    EXPECT_FALSE(recording->isRecording());
    recording->stop();
    RunLoop::advance(0.1);
    EXPECT_EQ(heard->events.size(), 1u) << "no finish after the error";
}

}  // namespace
