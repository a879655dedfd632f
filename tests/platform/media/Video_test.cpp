/*
 * Plays a generated sine clip through a loopback sound device and checks what the device heard and
 * which callbacks came. The clip comes either from a loopback web server or from a local file.
 * Heard collects the video's finished and error callbacks in order. The fixture builds the clip
 * once per suite and renders the device step by step, pacing each step by the number of sound
 * frames the video has written, so a slowly decoding video never leaves the device rendering
 * silence. The last test checks which addresses Video::create takes.
 */
#include "platform/media/Video.h"

#include "platform/runtime/RunLoop.h"
#include "testkit/AudioFixtures.h"
#include "testkit/LoopbackAudio.h"
#include "testkit/LoopbackServer.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::media::Video;

namespace {

// The clip is kClipSeconds of a kFrequency sine; kWaitSeconds bounds each real-time wait.
constexpr double kClipSeconds = 2.0;
constexpr double kFrequency = 440.0;
constexpr double kWaitSeconds = 60;

// What the callbacks told, in order, and whether they came on the main thread.
struct Heard {
    std::vector<std::string> calls;
    // Set by any callback that arrives off the main thread; every test expects it to stay false.
    bool offMainThread = false;

    // Both callbacks capture this, so a Heard must outlive the video it listens to.
    void listen(Video& video) {
        video.setOnFinished([this] { record("finished"); });
        video.setOnError([this](const std::string& message) { record("error " + message); });
    }
    void record(const std::string& call) {
        if (!platform::RunLoop::isMainThread()) offMainThread = true;
        calls.push_back(call);
    }
};

class VideoTest : public ::testing::Test {
protected:
    // The clip is made in a folder that goes away when this function returns, so only its bytes
    // are kept, on the heap until TearDownTestSuite.
    static void SetUpTestSuite() {
        clip_ = new std::string;
        ScratchFolder folder;
        testkit::makeVideoClip(folder.path() / "clip.mp4", kClipSeconds, kFrequency);
        *clip_ = testkit::readBytes(folder.path() / "clip.mp4");
    }
    static void TearDownTestSuite() {
        delete clip_;
        clip_ = nullptr;
    }
    static const std::string& clip() { return *clip_; }

    // Renders the device as fast as the video hands it sound, until the video is done.
    bool playToTheEnd(Video& video) {
        // Uses an ahead of 1, so each step waits only until the video is one frame ahead of the
        // device, and stops as soon as any callback has come.
        while (heard.calls.empty()) {
            if (!renderNextStep(video, 1)) return false;
        }
        return true;
    }
    // Renders this much of the device, each step once the video has handed all of it over:
    // rendered ahead of a decoder slowed by a loaded machine, the device would play silence.
    bool hear(Video& video, double seconds) {
        // The target is counted from the frames already rendered: hearing 0.2 s adds 0.2 × kRate
        // frames to sound.frames().
        const std::size_t until = sound.frames() + static_cast<std::size_t>(seconds * testkit::LoopbackAudio::kRate);
        while (sound.frames() < until) {
            // Gives false when a wait times out, or when the video ends or fails before the whole
            // span was heard.
            if (!renderNextStep(video, testkit::LoopbackAudio::kStepFrames) || !heard.calls.empty()) return false;
        }
        return true;
    }
    // Waits until the video has handed over `ahead` frames more than were rendered, or is done;
    // then renders one step unless it is done.
    bool renderNextStep(Video& video, std::size_t ahead) {
        // A real-time wait, because decoding does not move with the run loop's clock; gives false
        // if neither a callback nor enough written frames came within kWaitSeconds.
        const bool more = platform::RunLoop::pumpUntilRealTime(
            [&] { return !heard.calls.empty() || video.soundFramesWritten() >= sound.frames() + ahead; }, kWaitSeconds);
        // Once a callback has come, no step is rendered, so nothing after the end is heard.
        if (more && heard.calls.empty()) sound.renderFrames(testkit::LoopbackAudio::kStepFrames);
        return more;
    }

    testkit::LoopbackAudio sound;
    Heard heard;

private:
    static inline std::string* clip_ = nullptr;
};

TEST_F(VideoTest, AClipFromTheWebIsHeardThroughTheSoundLayerAndThenFinishes) {
    testkit::LoopbackServer server;
    // The server answers with the bytes built in SetUpTestSuite.
    server.reply("/clip.mp4", testkit::CannedReply(200, clip(), "video/mp4"));
    const auto video = Video::create(server.url("/clip.mp4"));
    ASSERT_TRUE(video);
    heard.listen(*video);
    ASSERT_TRUE(video->play());
    EXPECT_TRUE(video->isPlaying());

    ASSERT_TRUE(playToTheEnd(*video)) << "the video never ended";
    // Exactly one callback, and it is finished: no error along the way.
    EXPECT_EQ(heard.calls, std::vector<std::string>{"finished"});
    EXPECT_FALSE(heard.offMainThread);
    EXPECT_FALSE(video->isPlaying());

    // All of the sine was heard before the end was told, not cut off.
    const auto mono = sound.mono();
    const auto heardFrom = testkit::firstNonSilentFrame(mono);
    const auto heardTo = testkit::lastNonSilentFrame(mono);
    ASSERT_TRUE(heardFrom && heardTo);
    // The heard span runs from the first to the last non-silent frame and should match the 2 s
    // clip within 0.1 s.
    const double seconds = double(*heardTo - *heardFrom) / testkit::LoopbackAudio::kRate;
    EXPECT_NEAR(seconds, kClipSeconds, 0.1);
    const std::size_t middle = (*heardFrom + *heardTo) / 2;
    // Measures the sine over 8820 frames centred on the middle of the heard span, 4410 on either
    // side.
    EXPECT_GT(testkit::goertzelLevel(mono, middle - 4410, 8820, kFrequency), 0.05);
}

TEST_F(VideoTest, ALocalFilePlaysAndStopEndsItWithoutACallback) {
    ScratchFolder folder;
    const auto file = folder.path() / "clip.mp4";
    testkit::makeVideoClip(file, kClipSeconds, kFrequency);
    const auto video = Video::create(file.string());
    ASSERT_TRUE(video);
    heard.listen(*video);
    ASSERT_TRUE(video->play());
    // Some sound must be heard first, so that the silence after stop() below means something.
    ASSERT_TRUE(hear(*video, 0.2));
    EXPECT_GT(testkit::goertzelLevel(sound.mono(), 0, sound.frames(), kFrequency), 0.05);

    video->stop();
    EXPECT_FALSE(video->isPlaying());
    // Drops what was heard before stop(), so the check below sees only what came after.
    sound.clear();
    sound.render(0.2);
    EXPECT_FALSE(testkit::firstNonSilentFrame(sound.mono())) << "the sound stops with the video";
    // Pumps once, so a callback queued by stop() would have arrived before the check.
    platform::RunLoop::pump(0);
    EXPECT_TRUE(heard.calls.empty());
}

TEST_F(VideoTest, WhatIsNotAVideoReportsAnError) {
    testkit::LoopbackServer server;
    server.reply("/page.mp4", testkit::CannedReply(200, "<html><body>Not here</body></html>", "text/html"));
    // One path is an HTML page and the other has no reply at all; each must give exactly one
    // callback, an error.
    for (const std::string path : {"/page.mp4", "/missing.mp4"}) {
        SCOPED_TRACE(path);
        Heard told;
        const auto video = Video::create(server.url(path));
        ASSERT_TRUE(video);
        told.listen(*video);
        ASSERT_TRUE(video->play());
        ASSERT_TRUE(platform::RunLoop::pumpUntilRealTime([&] { return !told.calls.empty(); }, kWaitSeconds));
        ASSERT_EQ(told.calls.size(), 1u);
        // rfind at position 0 checks that the call starts with "error ".
        EXPECT_EQ(told.calls[0].rfind("error ", 0), 0u) << told.calls[0];
        EXPECT_FALSE(video->isPlaying());
    }
}

TEST(VideoAddresses, OnlyWebAddressesAndLocalFilesAreTaken) {
    ScratchFolder folder;
    const auto file = folder.path() / "clip.mp4";
    // A sound file under an .mp4 name; for a local path, the case list expects only that the file
    // exists.
    testkit::writeSoundFile(file, testkit::SoundFormat::Wav, {.tones = {{440, 0.1}}});
    const struct {
        std::string address;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:9/clip.mp4", true},
        {"HTTPS://example.com/clip.mp4", true},
        {file.string(), true},
        {"file://" + file.string(), false},
        {"ftp://example.com/clip.mp4", false},
        {"rtsp://example.com/clip", false},
        {"clip.mp4", false},
        {(folder.path() / "absent.mp4").string(), false},
        {"", false},
    };
    for (const auto& [address, taken] : cases) {
        EXPECT_EQ(Video::create(address) != nullptr, taken) << address;
    }
}

}  // namespace
