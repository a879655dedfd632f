#include "platform/ui/Image.h"

#include "platform/runtime/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace platform::ui {
namespace {

// Encodes through gdk-pixbuf; the pixbuf only borrows the picture's rows.
std::string encode(const RgbImage& image, const char* type, const char* optionKey, const char* optionValue) {
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) return {};
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, image.width,
                                                 image.height, image.width * 3, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, optionKey, optionValue, nullptr);
    g_object_unref(pixbuf);
    std::string bytes;
    if (saved) bytes.assign(buffer, size);
    else logError("Image: cannot encode a %dx%d picture as %s: %s", image.width, image.height, type,
                  error ? error->message : "unknown error");
    g_free(buffer);
    g_clear_error(&error);
    return bytes;
}

}  // namespace

std::string Image::encodePng(const RgbImage& image) {
    return encode(image, "png", nullptr, nullptr);
}

std::string Image::encodeJpeg(const RgbImage& image, int quality) {
    const std::string value = std::to_string(std::clamp(quality, 1, 100));
    return encode(image, "jpeg", "quality", value.c_str());
}

}  // namespace platform::ui
