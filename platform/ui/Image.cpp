#include "platform/ui/Image.h"

#include "platform/runtime/Log.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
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
// Padded decodes are held to the limits in their power-of-two storage.
struct SizeCheck {
    ImageLimits limits;
    std::string name;
    bool padded = true;
    bool refused = false;
};

const ImageLimits kPlainLimits{Image::kMaxSide, Image::kMaxSide, std::int64_t(Image::kMaxSide) * Image::kMaxSide};

bool fits(std::int64_t width, std::int64_t height, const SizeCheck& check) {
    const ImageLimits& limits = check.limits;
    if (width > limits.maxWidth || height > limits.maxHeight) return false;
    const std::int64_t realWidth = check.padded ? Image::nextPowerOfTwo(width) : width;
    const std::int64_t realHeight = check.padded ? Image::nextPowerOfTwo(height) : height;
    std::int64_t pixels = 0;
    std::size_t bytes = 0;
    return realWidth <= limits.maxWidth && realHeight <= limits.maxHeight &&
           !__builtin_mul_overflow(realWidth, realHeight, &pixels) && pixels <= limits.maxPixels &&
           !__builtin_mul_overflow(std::size_t(pixels), std::size_t(4), &bytes);
}

void refuse(SizeCheck& check, int width, int height) {
    check.refused = true;
    logError(check.padded ? "Image: %s is %d x %d, more than a texture takes (at most %lld x %lld, %lld pixels in all "
                            "with its sides rounded up to powers of two); not decoded"
                          : "Image: %s is %d x %d, more than a picture of at most %lld x %lld (%lld pixels); not decoded",
             check.name.c_str(), width, height, static_cast<long long>(check.limits.maxWidth),
             static_cast<long long>(check.limits.maxHeight), static_cast<long long>(check.limits.maxPixels));
}

// Runs once the header is read and before any pixel storage exists: a size of 0 x 0 makes
// the loader stop there.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto& check = *static_cast<SizeCheck*>(data);
    if (width > 0 && height > 0 && fits(width, height, check)) return;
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

// Closes the loader: its picture (owned by the loader), or null with a log line when it failed
// or was refused.
const GdkPixbuf* finish(GdkPixbufLoader* loader, SizeCheck& check, GError* error) {
    const bool closed = gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!check.refused && !pixbuf)
        logError("Image: cannot read %s: %s", check.name.c_str(), error ? error->message : "no picture in it");
    if (error) g_error_free(error);
    if (check.refused || !pixbuf) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // A loader that never announced its size is held to the same limit.
    if (!fits(width, height, check)) {
        refuse(check, width, height);
        return nullptr;
    }
    return pixbuf;
}

PaddedImage toPadded(const GdkPixbuf* pixbuf) {
    if (!pixbuf) return {};
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    PaddedImage image{width, height, int(Image::nextPowerOfTwo(width)), int(Image::nextPowerOfTwo(height)), {}};
    image.pixels.assign(std::size_t(image.realWidth) * image.realHeight * 4, 0);
    premultiplyInto(pixbuf, image);
    return image;
}

const GdkPixbuf* decodeFile(GdkPixbufLoader* loader, const std::filesystem::path& file, SizeCheck& check) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        logError("Image: cannot read %s: no such file", check.name.c_str());
        gdk_pixbuf_loader_close(loader, nullptr);
        return nullptr;
    }
    GError* error = nullptr;
    // In pieces, so that a refused size stops the reading too.
    std::array<char, 64 * 1024> buffer;
    while (!check.refused && in.read(buffer.data(), buffer.size()).gcount() > 0)
        if (!write(loader, std::string_view(buffer.data(), std::size_t(in.gcount())), &error)) break;
    return finish(loader, check, error);
}

const GdkPixbuf* decodeBytes(GdkPixbufLoader* loader, std::string_view bytes, SizeCheck& check) {
    GError* error = nullptr;
    write(loader, bytes, &error);
    return finish(loader, check, error);
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePointer = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// A cairo surface over the words of a picture (its stride is 4 x width, as ARGB32 needs).
SurfacePointer surfaceOver(const std::vector<std::uint32_t>& pixels, int width, int height) {
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.data()));
    return SurfacePointer(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4));
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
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
    LoaderPointer loader = startLoader(check);
    return toPadded(decodeFile(loader.get(), file, check));
}

PaddedImage Image::decodePadded(std::string_view bytes, const ImageLimits& limits, std::string_view name) {
    SizeCheck check{limits, std::string(name)};
    LoaderPointer loader = startLoader(check);
    return toPadded(decodeBytes(loader.get(), bytes, check));
}

std::optional<PixelRect> Image::readPaddedSize(const std::filesystem::path& file, const ImageLimits& limits) {
    SizeCheck check{limits, file.string()};
    const auto size = readSize(file);
    if (!size) {
        logError("Image: cannot read %s: no picture in it", check.name.c_str());
        return std::nullopt;
    }
    if (fits(size->width, size->height, check)) return size;
    refuse(check, size->width, size->height);
    return std::nullopt;
}

Image::Image(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(std::size_t(width_) * height_, 0) {
    if (empty()) *this = Image();
}

// Unpremultiplied RGB(A) from gdk-pixbuf into premultiplied native ARGB words.
Image Image::fromPixbuf(const void* source) {
    const auto* pixbuf = static_cast<const GdkPixbuf*>(source);
    if (!pixbuf) return {};
    PaddedImage rgba = toPadded(pixbuf);
    Image image(rgba.width, rgba.height);
    for (int y = 0; y < image.height_; ++y)
        for (int x = 0; x < image.width_; ++x) {
            const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * rgba.realWidth + x) * 4;
            image.setPixel(x, y, std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    return image;
}

Image Image::decode(std::string_view bytes, std::string_view name) {
    SizeCheck check{kPlainLimits, std::string(name), false};
    LoaderPointer loader = startLoader(check);
    return fromPixbuf(decodeBytes(loader.get(), bytes, check));
}

Image Image::read(const std::filesystem::path& file) {
    SizeCheck check{kPlainLimits, file.string(), false};
    LoaderPointer loader = startLoader(check);
    return fromPixbuf(decodeFile(loader.get(), file, check));
}

std::optional<PixelRect> Image::readSize(const std::filesystem::path& file) {
    int width = 0;
    int height = 0;
    if (!gdk_pixbuf_get_file_info(file.c_str(), &width, &height) || width <= 0 || height <= 0) return std::nullopt;
    return PixelRect{0, 0, width, height};
}

Image Image::scaled(int width, int height) const {
    if (empty()) return {};
    return drawnInto(width, height, double(width) / width_, double(height) / height_, 0, 0);
}

// Aspect fill: the larger factor covers the target, the overflow is split evenly on both sides.
Image Image::scaledAndCropped(int width, int height) const {
    if (empty()) return {};
    if (width == width_ && height == height_) return *this;
    const double factor = std::max(double(width) / width_, double(height) / height_);
    return drawnInto(width, height, factor, factor, (width - width_ * factor) / 2, (height - height_ * factor) / 2);
}

Image Image::drawnInto(int width, int height, double scaleX, double scaleY, double x, double y) const {
    Image result(width, height);
    if (result.empty()) return result;
    SurfacePointer from = surfaceOver(pixels_, width_, height_);
    SurfacePointer to = surfaceOver(result.pixels_, width, height);
    cairo_t* cr = cairo_create(to.get());
    cairo_translate(cr, x, y);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, from.get(), 0, 0);
    // Edges repeat their own pixels instead of fading into transparent black.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(to.get());
    return result;
}

void Image::draw(const Image& picture, PixelRect box) {
    if (empty() || picture.empty() || box.width <= 0 || box.height <= 0) return;
    SurfacePointer from = surfaceOver(picture.pixels_, picture.width_, picture.height_);
    SurfacePointer to = surfaceOver(pixels_, width_, height_);
    cairo_t* cr = cairo_create(to.get());
    cairo_translate(cr, box.x, box.y);
    cairo_scale(cr, double(box.width) / picture.width_, double(box.height) / picture.height_);
    cairo_set_source_surface(cr, from.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, picture.width_, picture.height_);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(to.get());
}

Image Image::flippedRegion(PixelRect region) const {
    const int left = std::clamp(region.x, 0, width_);
    const int top = std::clamp(region.y, 0, height_);
    const int right = std::clamp(region.x + std::max(region.width, 0), left, width_);
    const int bottom = std::clamp(region.y + std::max(region.height, 0), top, height_);
    Image result(right - left, bottom - top);
    for (int y = 0; y < result.height_; ++y)
        for (int x = 0; x < result.width_; ++x) result.setPixel(x, y, pixel(left + x, bottom - 1 - y));
    return result;
}

Image Image::masked(const GreyImage& mask) const {
    Image result = *this;
    if (mask.empty() || mask.samples.size() < std::size_t(mask.width) * mask.height) return result;
    for (int y = 0; y < height_; ++y) {
        const int maskY = int(std::int64_t(y) * mask.height / height_);
        for (int x = 0; x < width_; ++x) {
            const int maskX = int(std::int64_t(x) * mask.width / width_);
            const unsigned keep = 255 - mask.samples[std::size_t(maskY) * mask.width + maskX];
            std::uint32_t faded = 0;
            // Premultiplied, so every channel fades alike.
            for (int shift = 0; shift < 32; shift += 8)
                faded |= std::uint32_t(((pixel(x, y) >> shift & 0xff) * keep + 127) / 255) << shift;
            result.setPixel(x, y, faded);
        }
    }
    return result;
}

std::string Image::encodePng() const {
    std::string png;
    if (empty()) return png;
    SurfacePointer surface = surfaceOver(pixels_, width_, height_);
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
        logError("Image: cannot encode a %d x %d picture as PNG", width_, height_);
        png.clear();
    }
    return png;
}

}  // namespace platform::ui
