/*
 * Opens a video device through libv4l2, asks for 640x480 RGB24 and starts a reader thread that
 * passes each complete frame to the callback. open is the only way to build one, and the
 * constructor starts the thread at once. The destructor sets stopping_, joins the reader and only
 * then closes the descriptor, so the reader never touches a closed fd.
 */
#include "platform/device/V4l2Capture.h"

#include "platform/runtime/Log.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace platform::device {
namespace {

constexpr int kWantedWidth = 640;
constexpr int kWantedHeight = 480;
// How often the reader looks at its stop flag while the camera is silent.
constexpr int kPollMilliseconds = 200;

}  // namespace

std::unique_ptr<V4l2Capture> V4l2Capture::open(const std::filesystem::path& device, FrameCallback callback) {
    // Non-blocking, so a read with no frame ready fails with EAGAIN instead of stalling the stop
    // check.
    const int fd = v4l2_open(device.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        logError("camera: cannot open %s: %s", device.c_str(), std::strerror(errno));
        return nullptr;
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWantedWidth;
    format.fmt.pix.height = kWantedHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may change the size, so the width and height it granted are used below. Only a
    // pixel format other than RGB24 is refused.
    if (v4l2_ioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
        logError("camera: %s gives no RGB frames", device.c_str());
        v4l2_close(fd);
        return nullptr;
    }
    return std::unique_ptr<V4l2Capture>(new V4l2Capture(fd, static_cast<int>(format.fmt.pix.width),
                                                        static_cast<int>(format.fmt.pix.height), std::move(callback)));
}

V4l2Capture::V4l2Capture(int fd, int width, int height, FrameCallback callback)
    : fd_(fd), width_(width), height_(height), callback_(std::move(callback)) {
    reader_ = std::thread([this] { readFrames(); });
}

V4l2Capture::~V4l2Capture() {
    stopping_ = true;
    reader_.join();
    v4l2_close(fd_);
}

void V4l2Capture::readFrames() {
    // Three bytes per pixel: 640x480 gives 921600 bytes.
    const std::size_t frameSize = static_cast<std::size_t>(width_) * height_ * 3;
    while (!stopping_) {
        pollfd ready{fd_, POLLIN, 0};
        // Timeouts and poll errors both return to the stop check, so a stop is seen within about
        // kPollMilliseconds.
        if (poll(&ready, 1, kPollMilliseconds) <= 0) continue;
        ui::RgbImage frame{width_, height_, std::vector<std::uint8_t>(frameSize)};
        const auto got = v4l2_read(fd_, frame.pixels.data(), frameSize);
        // A short read drops the frame. EAGAIN and EINTR are retried, and any other error ends the
        // thread with no further frames.
        if (got == static_cast<ssize_t>(frameSize)) {
            callback_(std::move(frame));
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            logError("camera: reading frames failed: %s", std::strerror(errno));
            return;
        }
    }
}

}  // namespace platform::device
