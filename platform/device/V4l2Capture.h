#pragma once

#include "platform/ui/RgbImage.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace platform::device {

// Reads RGB frames from a video device through libv4l2 (which converts whatever the camera
// gives) on a thread of its own, and hands each to the callback on that thread.
class V4l2Capture {
public:
    using FrameCallback = std::function<void(ui::RgbImage)>;

    // Null when the device cannot be opened or gives no RGB frames (logged).
    static std::unique_ptr<V4l2Capture> open(const std::filesystem::path& device, FrameCallback callback);
    ~V4l2Capture();
    V4l2Capture(const V4l2Capture&) = delete;
    V4l2Capture& operator=(const V4l2Capture&) = delete;

private:
    V4l2Capture(int fd, int width, int height, FrameCallback callback);
    void readFrames();

    int fd_;
    int width_;
    int height_;
    FrameCallback callback_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

}  // namespace platform::device
