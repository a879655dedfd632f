#include "platform/ui/Image.h"

#include "platform/runtime/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

namespace platform::ui {
namespace {

struct ObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
using LoaderPointer = std::unique_ptr<GdkPixbufLoader, ObjectRelease>;

// Follows one decode: the size the picture announces and whether it was refused.
struct SizeCheck {
    ImageLimits limits;
    std::string name;
    bool refused = false;
};

bool fits(std::int64_t width, std::int64_t height, const ImageLimits& limits) {
    if (width > limits.maxWidth || height > limits.maxHeight) return false;
    const std::int64_t realWidth = Image::nextPowerOfTwo(width);
    const std::int64_t realHeight = Image::nextPowerOfTwo(height);
    std::int64_t pixels = 0;
    std::size_t bytes = 0;
    return realWidth <= limits.maxWidth && realHeight <= limits.maxHeight &&
           !__builtin_mul_overflow(realWidth, realHeight, &pixels) && pixels <= limits.maxPixels &&
           !__builtin_mul_overflow(std::size_t(pixels), std::size_t(4), &bytes);
}

void refuse(SizeCheck& check, int width, int height) {
    check.refused = true;
    logError("Image: %s is %d x %d, more than a texture of at most %lld x %lld takes; not decoded",
             check.name.c_str(), width, height, static_cast<long long>(check.limits.maxWidth),
             static_cast<long long>(check.limits.maxHeight));
}

// Runs once the header is read and before any pixel storage exists: a size of 0 x 0 makes
// the loader stop there.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto& check = *static_cast<SizeCheck*>(data);
    if (width > 0 && height > 0 && fits(width, height, check.limits)) return;
    refuse(check, width, height);
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

LoaderPointer startLoader(SizeCheck& check) {
    LoaderPointer loader(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &check);
    return loader;
}

bool write(GdkPixbufLoader* loader, std::string_view bytes, GError** error) {
    return gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error);
}

void premultiplyInto(const GdkPixbuf* pixbuf, PaddedImage& image) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < image.height; ++y) {
        const guchar* from = source + std::size_t(y) * stride;
        std::uint8_t* to = image.pixels.data() + std::size_t(y) * image.realWidth * 4;
        for (int x = 0; x < image.width; ++x, from += channels, to += 4) {
            const unsigned alpha = hasAlpha ? from[3] : 255;
            for (int c = 0; c < 3; ++c) to[c] = std::uint8_t((from[c] * alpha + 127) / 255);
            to[3] = std::uint8_t(alpha);
        }
    }
}

// Closes the loader and turns its picture into padded storage; empty when it failed.
PaddedImage finish(GdkPixbufLoader* loader, SizeCheck& check, GError* error) {
    const bool closed = gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (check.refused) {
        if (error) g_error_free(error);
        return {};
    }
    if (!pixbuf) {
        logError("Image: cannot read %s: %s", check.name.c_str(), error ? error->message : "no picture in it");
        if (error) g_error_free(error);
        return {};
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // A loader that never announced its size is held to the same limit.
    if (!fits(width, height, check.limits)) {
        refuse(check, width, height);
        return {};
    }
    PaddedImage image{width, height, int(Image::nextPowerOfTwo(width)), int(Image::nextPowerOfTwo(height)), {}};
    image.pixels.assign(std::size_t(image.realWidth) * image.realHeight * 4, 0);
    premultiplyInto(pixbuf, image);
    return image;
}

}  // namespace

ImageLimits ImageLimits::texture(int maxSide) {
    return {maxSide, maxSide, std::int64_t(maxSide) * maxSide};
}

std::int64_t Image::nextPowerOfTwo(std::int64_t n) {
    std::int64_t power = 1;
    while (power < n) power *= 2;
    return power;
}

PaddedImage Image::readPadded(const std::filesystem::path& file, const ImageLimits& limits) {
    SizeCheck check{limits, file.string()};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        logError("Image: cannot read %s: no such file", check.name.c_str());
        return {};
    }
    LoaderPointer loader = startLoader(check);
    GError* error = nullptr;
    // In pieces, so that a refused size stops the reading too.
    std::array<char, 64 * 1024> buffer;
    while (!check.refused && in.read(buffer.data(), buffer.size()).gcount() > 0)
        if (!write(loader.get(), std::string_view(buffer.data(), std::size_t(in.gcount())), &error)) break;
    return finish(loader.get(), check, error);
}

PaddedImage Image::decodePadded(std::string_view bytes, const ImageLimits& limits, std::string_view name) {
    SizeCheck check{limits, std::string(name)};
    LoaderPointer loader = startLoader(check);
    GError* error = nullptr;
    write(loader.get(), bytes, &error);
    return finish(loader.get(), check, error);
}

}  // namespace platform::ui
