#pragma once

#include "platform/runtime/RunLoop.h"
#include "platform/ui/RgbImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace audio {
class CaptureSource;
}

namespace platform::media {

// Records a movie into a QuickTime file: the camera frames it is given, as motion JPEG at a
// steady frame rate (the newest frame repeats until another comes), and the capture source's
// sound as raw PCM, through GStreamer (appsrc, videoconvert, jpegenc, qtmux). Time is the run
// loop's clock. Main thread only.
class MovieRecorder {
public:
    static constexpr int kFramesPerSecond = 10;

    // Whether the elements it needs load.
    static bool isAvailable();

    // Records into the file once the first frame comes.
    explicit MovieRecorder(std::filesystem::path file);
    // An unfinished movie is abandoned and its file removed.
    ~MovieRecorder();
    MovieRecorder(const MovieRecorder&) = delete;
    MovieRecorder& operator=(const MovieRecorder&) = delete;

    // Frames of another size than the first are left out.
    void addFrame(const ui::RgbImage& frame);
    // Ends the file; false when no frame came or the file could not be completed (it is gone).
    bool finish();
    const std::filesystem::path& file() const { return file_; }

private:
    struct Pipeline;
    bool start(const ui::RgbImage& first);
    void tick();
    void pushFrame();
    void pushSound();
    void stop();

    std::filesystem::path file_;
    std::unique_ptr<Pipeline> pipeline_;
    std::unique_ptr<audio::CaptureSource> sound_;
    ui::RgbImage frame_;
    std::int64_t startTime_ = 0;  // on the run loop's clock, in nanoseconds
    std::uint64_t framesPushed_ = 0;
    std::uint64_t soundFramesPushed_ = 0;
    RunLoop::TimerId timer_ = 0;
    bool failed_ = false;
};

}  // namespace platform::media
