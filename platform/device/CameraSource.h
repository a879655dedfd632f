#pragma once

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Settings.h"
#include "platform/ui/RgbImage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::device {

class V4l2Capture;

enum class CameraPosition { Rear, Front };

// One of the device's cameras: frames reach every listener, on the main thread, while there is one.
//
// The rear camera's frames come from the images the setting "device.camera.images" lists (paths
// of PNG or JPEG files, shown in turn); without them from the video device
// ("device.camera.device", by default /dev/video0) through libv4l2. The front camera reads
// "device.camera.front.images" and "device.camera.front.device" (no default device). A camera
// with neither is unavailable and its listeners get nothing.
class CameraSource {
public:
    using Listener = std::function<void(const ui::RgbImage&)>;
    using ListenerId = std::uint64_t;

    static CameraSource& shared(CameraPosition position = CameraPosition::Rear);
    ~CameraSource();

    static bool isAvailable(CameraPosition position = CameraPosition::Rear);

    // The first listener starts the camera, the removal of the last one stops it. Main thread.
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    bool isRunning() const { return running_; }

private:
    explicit CameraSource(CameraPosition position);
    std::vector<std::filesystem::path> imageFiles() const;
    std::filesystem::path videoDevice() const;
    void start();
    void stop();
    void showNextImage();
    void deliver(const ui::RgbImage& frame);

    const CameraPosition position_;
    std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
    ListenerId nextListener_ = 1;
    bool running_ = false;
    // What the camera was started with.
    std::vector<std::filesystem::path> startedFiles_;
    std::filesystem::path startedDevice_;
    std::vector<ui::RgbImage> images_;
    std::size_t nextImage_ = 0;
    RunLoop::TimerId imageTimer_ = 0;
    std::unique_ptr<V4l2Capture> capture_;
    Settings::ObserverId observer_ = 0;
};

// The picture in a PNG or JPEG file; nothing when it cannot be read.
std::optional<ui::RgbImage> readRgbImage(const std::filesystem::path& file);

}  // namespace platform::device
