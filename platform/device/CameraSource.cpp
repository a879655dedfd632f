/*
 * Delivers camera frames to listeners through the run loop. Frames come either from a list of
 * still images cycled by a timer, or from a V4L2 video device whose frames are posted back to the
 * run loop. Each position has one shared source: the first addListener starts it, removing the
 * last listener stops it, and a settings observer restarts a running camera when its image list or
 * device changes. readRgbImage tries a direct libpng path for plain 8-bit RGB PNGs and falls back
 * to gdk-pixbuf for every other file.
 */
#include "platform/device/CameraSource.h"

#include "platform/device/V4l2Capture.h"
#include "platform/runtime/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <cstring>
#include <system_error>

namespace platform::device {
namespace {

// Each image stays for half a second, so four images cycle every two seconds.
constexpr double kImageSeconds = 0.5;
constexpr const char* kDefaultVideoDevice = "/dev/video0";

// The settings' names of one camera: "device.camera.<what>" for the rear one,
// "device.camera.front.<what>" for the front one.
std::string settingKey(CameraPosition position, const char* what) {
    // For example, Front with "images" gives "device.camera.front.images".
    return std::string(position == CameraPosition::Front ? "device.camera.front." : "device.camera.") + what;
}

bool deviceExists(const std::filesystem::path& file) {
    std::error_code error;
    // An empty path counts as no device, which is how a front camera without a device setting
    // becomes unavailable.
    return !file.empty() && std::filesystem::exists(file, error);
}

}  // namespace

namespace {

// 8-bit RGB PNGs without transparency are read row by row straight into the frame: through a
// pixbuf the reader spends more time clearing and copying than decoding. Samples are taken as
// stored, as the pixbuf reader takes them. Nothing for other files.
std::optional<ui::RgbImage> readPlainPng(const std::filesystem::path& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) return std::nullopt;
    // With no error callbacks, libpng reports errors by jumping to png_jmpbuf.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // On the heap: libpng reports errors with a long jump back here.
    auto image = std::make_unique<ui::RgbImage>();
    // setjmp returns nonzero when libpng jumps back after an error mid-read. Both structs are
    // destroyed there, and the unique_ptr closes the file.
    if (!info || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    // Only rows of exactly three bytes per pixel qualify. Palette, grey, alpha, 16-bit, interlaced
    // or tRNS images go to the pixbuf reader instead.
    const bool plain = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8 &&
                       png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
                       !png_get_valid(png, info, PNG_INFO_tRNS);
    if (plain) {
        image->width = static_cast<int>(png_get_image_width(png, info));
        image->height = static_cast<int>(png_get_image_height(png, info));
        const std::size_t rowBytes = static_cast<std::size_t>(image->width) * 3;
        image->pixels.resize(rowBytes * image->height);
        // Each row lands at y * rowBytes; a 640-wide image has 1920-byte rows.
        for (int y = 0; y < image->height; ++y) png_read_row(png, image->pixels.data() + y * rowBytes, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!plain) return std::nullopt;
    return std::move(*image);
}

std::optional<ui::RgbImage> readWithPixbuf(const std::filesystem::path& file) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        logError("camera: cannot read the image %s: %s", file.c_str(), error ? error->message : "unknown error");
        g_clear_error(&error);
        return std::nullopt;
    }
    ui::RgbImage image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // The row stride can exceed width * channels, so each row starts at y * stride. Copying only
    // three bytes per pixel drops any alpha channel.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        const guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.width; ++x, pixel += channels, out += 3) std::memcpy(out, pixel, 3);
    }
    g_object_unref(pixbuf);
    return image;
}

}  // namespace

std::optional<ui::RgbImage> readRgbImage(const std::filesystem::path& file) {
    // A file the plain path rejects gives no log here. Only a pixbuf failure is logged.
    if (auto image = readPlainPng(file)) return image;
    return readWithPixbuf(file);
}

CameraSource& CameraSource::shared(CameraPosition position) {
    // Both cameras are constructed on the first call, whichever position it asks for.
    static CameraSource rear(CameraPosition::Rear);
    static CameraSource front(CameraPosition::Front);
    return position == CameraPosition::Front ? front : rear;
}

std::vector<std::filesystem::path> CameraSource::imageFiles() const {
    std::vector<std::filesystem::path> files;
    const auto value = Settings::shared().value(settingKey(position_, "images"));
    // A missing or non-array setting means no images, and non-string entries are skipped.
    if (!value.is_array()) return files;
    for (const auto& item : value) {
        if (item.is_string()) files.emplace_back(item.get<std::string>());
    }
    return files;
}

std::filesystem::path CameraSource::videoDevice() const {
    // The rear camera falls back to the default device. The front camera gets an empty path, which
    // deviceExists treats as absent.
    const std::string fallback = position_ == CameraPosition::Rear ? kDefaultVideoDevice : "";
    return Settings::shared().text(settingKey(position_, "device"), fallback);
}

CameraSource::CameraSource(CameraPosition position) : position_(position) {
    // New images or another device take effect while the camera runs.
    observer_ = Settings::shared().addObserver([this] {
        // Comparing against what start() used means unrelated settings changes do not restart the
        // camera.
        if (!running_ || (imageFiles() == startedFiles_ && videoDevice() == startedDevice_)) return;
        stop();
        start();
    });
}

CameraSource::~CameraSource() { Settings::shared().removeObserver(observer_); }

bool CameraSource::isAvailable(CameraPosition position) {
    const CameraSource& source = shared(position);
    return !source.imageFiles().empty() || deviceExists(source.videoDevice());
}

CameraSource::ListenerId CameraSource::addListener(Listener listener) {
    // Ids come from a counter starting at 1 and are never reused.
    const ListenerId id = nextListener_++;
    listeners_[id] = std::make_shared<Listener>(std::move(listener));
    if (!running_) start();
    return id;
}

void CameraSource::removeListener(ListenerId id) {
    listeners_.erase(id);
    if (listeners_.empty() && running_) stop();
}

void CameraSource::start() {
    // running_ is set even when no frames can come, so later listeners do not retry. Only a
    // settings change or a stop followed by a new start tries again.
    running_ = true;
    startedFiles_ = imageFiles();
    startedDevice_ = videoDevice();
    if (!startedFiles_.empty()) {
        for (const auto& file : startedFiles_) {
            // Unreadable files are skipped. If none can be read, the camera counts as running but
            // stays silent.
            if (auto image = readRgbImage(file)) images_.push_back(std::move(*image));
        }
        nextImage_ = 0;
        if (images_.empty()) return;
        showNextImage();
        // The first image is delivered at once. A timer is needed only when there is more than one
        // image to cycle through.
        if (images_.size() > 1) imageTimer_ = RunLoop::every(kImageSeconds, [this] { showNextImage(); });
        return;
    }
    if (!deviceExists(startedDevice_)) {
        logError("camera: unavailable: no images set and no video device at %s", startedDevice_.c_str());
        return;
    }
    // The callback captures only the position, not this. It posts each frame to the run loop,
    // where deliver runs on the shared source.
    capture_ = V4l2Capture::open(startedDevice_, [position = position_](ui::RgbImage frame) {
        RunLoop::post([position, frame = std::move(frame)] { shared(position).deliver(frame); });
    });
}

void CameraSource::stop() {
    running_ = false;
    RunLoop::cancel(imageTimer_);
    imageTimer_ = 0;
    images_.clear();
    // Releasing the capture closes the device. Frames already posted still arrive, and deliver
    // drops them.
    capture_.reset();
}

// The counter keeps growing and the modulo picks the index: with 3 images, count 4 shows image 1.
void CameraSource::showNextImage() { deliver(images_[nextImage_++ % images_.size()]); }

void CameraSource::deliver(const ui::RgbImage& frame) {
    if (!running_) return;  // a frame of the device still on its way after the stop
    // Iterating a copy lets a listener add or remove listeners during delivery. The contains check
    // skips those removed, and the shared_ptr keeps each function alive while it is called.
    auto current = listeners_;
    for (const auto& [id, listener] : current) {
        if (listeners_.contains(id)) (*listener)(frame);
    }
}

}  // namespace platform::device
