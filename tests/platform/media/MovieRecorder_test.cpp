/*
 * Tests that a movie recorder fed RGB frames on the virtual clock, with a tone as its sound
 * source, writes a movie whose length and picture size match the recording, and that media
 * discovery gives nothing for files that are no movie. The fixture turns on the run loop's virtual
 * clock and sets the shared settings to a tone capture before each test, and undoes both
 * afterwards. As a result, RunLoop::advance moves recording time without any real waiting.
 */
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieRecorder.h"

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>

using platform::media::MovieRecorder;
using platform::ui::RgbImage;

namespace {

// Builds a solid image of width × height pixels at three bytes each, every byte set to level;
// 32×24 gives 2304 bytes. The std::size_t cast keeps the product out of int arithmetic.
RgbImage grey(int width, int height, std::uint8_t level) {
    return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, level)};
}

// Recordings on virtual time, with a tone for a microphone.
class MovieRecorderTest : public ::testing::Test {
protected:
    // Both switches are set in the constructor, before any recorder in the test exists.
    MovieRecorderTest() {
        platform::RunLoop::useVirtualClock(true);
        platform::Settings::shared().replace({{"audio.capture", "tone"}});
    }
    // Undoes the constructor in reverse order, so later tests see empty settings and the real
    // clock.
    ~MovieRecorderTest() override {
        platform::Settings::shared().replace(nlohmann::json::object());
        platform::RunLoop::useVirtualClock(false);
    }

    // Each test gets its own folder for the files it writes.
    ScratchFolder folder;
};

TEST_F(MovieRecorderTest, FramesAndSoundMakeAMovieAsLongAsTheRecording) {
    // Asserted rather than skipped, so a machine without a recorder fails here instead of further
    // down.
    ASSERT_TRUE(MovieRecorder::isAvailable());
    const auto file = folder.path() / "m.mov";
    MovieRecorder recorder(file);
    recorder.addFrame(grey(32, 24, 40));
    // Two advances of 0.75 s make the 1.5 s the movie is expected to last, within 0.15 s.
    platform::RunLoop::advance(0.75);
    recorder.addFrame(grey(16, 16, 200));  // another size: left out
    recorder.addFrame(grey(32, 24, 220));
    platform::RunLoop::advance(0.75);
    ASSERT_TRUE(recorder.finish());

    const auto media = platform::media::discoverMedia(file);
    ASSERT_TRUE(media);
    EXPECT_NEAR(media->duration, 1.5, 0.15);
    // The size is the first frame's 32×24, which also shows the 16×16 frame changed nothing.
    EXPECT_EQ(media->width, 32);
    EXPECT_EQ(media->height, 24);
}

TEST_F(MovieRecorderTest, WithoutFramesOrWhenAbandonedThereIsNoFile) {
    const auto empty = folder.path() / "empty.mov";
    // Finishing with no frame reports failure and writes no file.
    EXPECT_FALSE(MovieRecorder(empty).finish());
    EXPECT_FALSE(std::filesystem::exists(empty));

    const auto abandoned = folder.path() / "abandoned.mov";
    {
        // Destroyed at the end of the block without finish(): the test expects no file, although a
        // frame and time went in.
        MovieRecorder recorder(abandoned);
        recorder.addFrame(grey(8, 8, 1));
        platform::RunLoop::advance(0.5);
    }
    EXPECT_FALSE(std::filesystem::exists(abandoned));
}

TEST(MediaInfo, AFileThatIsNoMediaHasNoInfo) {
    ScratchFolder folder;
    // Text under a .mov name, so the extension alone cannot make it count as media.
    std::ofstream(folder.path() / "n.mov") << "no movie";
    EXPECT_FALSE(platform::media::discoverMedia(folder.path() / "n.mov"));
    // A path with no file behind it also gives no info.
    EXPECT_FALSE(platform::media::discoverMedia(folder.path() / "missing.mov"));
}

}  // namespace
