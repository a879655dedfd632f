/*
 * Converts pictures between pixel layouts. fromRgb packs a camera frame's 3-byte RGB samples into
 * opaque ARGB words. encodeJpeg unpacks the ARGB words into an RGB buffer that a gdk-pixbuf
 * borrows to write JPEG bytes.
 */
#include "platform/ui/Image.h"

#include "platform/runtime/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace platform::ui {

Image Image::fromRgb(const RgbImage& frame) {
    // A frame whose byte count is not exactly width x height x 3 gives an empty picture; a 2 x 2
    // frame needs 12 bytes.
    if (frame.empty() || frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height * 3) return {};
    Image image(frame.width, frame.height);
    const std::uint8_t* rgb = frame.pixels.data();
    for (auto& pixel : image.pixels_) {
        // Alpha is 0xFF, so no premultiplying is needed. Sample bytes (10, 20, 30) become
        // 0xFF0A141E.
        pixel = 0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
        rgb += 3;
    }
    return image;
}

// Premultiplied channels are the colour over black, which is what a picture without alpha shows.
std::string Image::encodeJpeg(int quality) const {
    if (empty()) return {};
    std::vector<guchar> rgb;
    rgb.reserve(pixels_.size() * 3);
    for (const std::uint32_t pixel : pixels_) {
        // Shifting and truncating to guchar picks red, green and blue and drops alpha, so
        // 0x80102030 gives (0x10, 0x20, 0x30).
        rgb.insert(rgb.end(), {guchar(pixel >> 16), guchar(pixel >> 8), guchar(pixel)});
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width_, height_, width_ * 3, nullptr, nullptr);
    // A quality of 0 becomes 1 and 150 becomes 100; gdk-pixbuf takes the option as text.
    const std::string value = std::to_string(std::clamp(quality, 1, 100));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    std::string bytes;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", value.c_str(), nullptr)) {
        bytes.assign(buffer, size);
    } else {
        logError("Image: cannot encode a %d x %d picture as JPEG: %s", width_, height_, error ? error->message : "unknown error");
    }
    // Both the success and failure paths reach these releases; g_free and g_clear_error accept
    // null.
    g_object_unref(pixbuf);
    g_free(buffer);
    g_clear_error(&error);
    return bytes;
}

}  // namespace platform::ui
