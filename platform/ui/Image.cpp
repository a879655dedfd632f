#include "platform/ui/Image.h"

#include "platform/runtime/Log.h"
#include "platform/ui/ImageHeader.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

struct ObjectRelease {
    void operator()(void* object) const { g_object_unref(object); }
};
using LoaderPointer = std::unique_ptr<GdkPixbufLoader, ObjectRelease>;

// Follows one decode: the size its header states, whether it was refused, and which rows the
// decoder wrote. Padded decodes are held to the limits in their power-of-two storage.
struct SizeCheck {
    SizeCheck(const ImageLimits& limits, std::string name, bool padded = true)
        : limits(limits), name(std::move(name)), padded(padded) {}

    ImageLimits limits;
    std::string name;
    bool padded = true;
    bool refused = false;
    ImageHeader header;
    std::vector<bool> rowsWritten;
    int rowsLeft = 0;
};

const ImageLimits kPlainLimits{Image::kMaxSide, Image::kMaxSide, std::int64_t(Image::kMaxSide) * Image::kMaxSide};

std::atomic<long> decodesStarted{0};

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

// The header's size, or nothing with a log line: a picture of a format we do not decode, or
// one that a decode would refuse, is never decoded.
std::optional<ImageHeader> checkedHeader(const ImageHeaderResult& read, SizeCheck& check) {
    if (!read.header) {
        logError("Image: cannot read %s: %s; not decoded", check.name.c_str(), read.problem);
        return std::nullopt;
    }
    if (!fits(read.header->width, read.header->height, check)) {
        refuse(check, read.header->width, read.header->height);
        return std::nullopt;
    }
    return read.header;
}

// Runs once the decoder has read the size, before any pixel storage exists: a size other than
// the header's makes the loader stop there (size 0 x 0).
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto& check = *static_cast<SizeCheck*>(data);
    if (width == check.header.width && height == check.header.height) return;
    check.refused = true;
    logError("Image: %s is %d x %d by its header but %d x %d by its data; not decoded", check.name.c_str(),
             check.header.width, check.header.height, width, height);
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The loader's storage is not cleared. A picture whose rows do not all come is refused, so
// what is kept was written whole, except where a decoder writes a row in pieces (an interlaced
// PNG's passes) or leaves parts to no frame (a GIF's screen): there it is cleared first, so
// that nothing shows what the memory held.
void onAreaPrepared(GdkPixbufLoader* loader, gpointer data) {
    auto& check = *static_cast<SizeCheck*>(data);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf) return;
    if (check.header.interlaced || check.header.format == ImageFormat::Gif)
        std::memset(gdk_pixbuf_get_pixels(pixbuf), 0, gdk_pixbuf_get_byte_length(pixbuf));
    check.rowsWritten.assign(std::size_t(std::max(gdk_pixbuf_get_height(pixbuf), 0)), false);
    check.rowsLeft = int(check.rowsWritten.size());
}

void onAreaUpdated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
    auto& check = *static_cast<SizeCheck*>(data);
    const int rows = int(check.rowsWritten.size());
    for (int row = std::max(y, 0); row < std::min(y + height, rows); ++row) {
        if (check.rowsWritten[std::size_t(row)]) continue;
        check.rowsWritten[std::size_t(row)] = true;
        --check.rowsLeft;
    }
}

// The one format's loader, or none (with a log line) when the system has none for it.
LoaderPointer startLoader(SizeCheck& check) {
    GError* error = nullptr;
    LoaderPointer loader(gdk_pixbuf_loader_new_with_type(loaderName(check.header.format), &error));
    if (!loader) {
        logError("Image: cannot read %s: no %s decoder here (%s)", check.name.c_str(), loaderName(check.header.format),
                 error ? error->message : "unknown format");
        if (error) g_error_free(error);
        return loader;
    }
    decodesStarted.fetch_add(1, std::memory_order_relaxed);
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &check);
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(onAreaPrepared), &check);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(onAreaUpdated), &check);
    return loader;
}

bool write(GdkPixbufLoader* loader, std::string_view bytes, GError** error) {
    return gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error);
}

// Rows first to end of the picture into its padded storage, premultiplied; the padding of those
// rows cleared.
void premultiplyRows(const GdkPixbuf* pixbuf, PaddedImage& image, int first, int end) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = first; y < end; ++y) {
        const guchar* from = source + std::size_t(y) * stride;
        std::uint8_t* to = image.pixels.data() + std::size_t(y) * image.realWidth * 4;
        std::memset(to + std::size_t(image.width) * 4, 0, std::size_t(image.realWidth - image.width) * 4);
        if (!hasAlpha) {
            for (int x = 0; x < image.width; ++x, from += channels, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 255;
            }
            continue;
        }
        for (int x = 0; x < image.width; ++x, from += channels, to += 4) {
            const unsigned alpha = from[3];
            for (int c = 0; c < 3; ++c) to[c] = std::uint8_t((from[c] * alpha + 127) / 255);
            to[3] = std::uint8_t(alpha);
        }
    }
}

// Closes the loader: its picture (owned by the loader), or null with a log line when it failed,
// was refused or ended before its last row.
const GdkPixbuf* finish(GdkPixbufLoader* loader, SizeCheck& check, GError* error) {
    const bool closed = gdk_pixbuf_loader_close(loader, error ? nullptr : &error);
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!check.refused && !pixbuf)
        logError("Image: cannot read %s: %s", check.name.c_str(), error ? error->message : "no picture in it");
    if (error) g_error_free(error);
    if (check.refused || !pixbuf) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (width != check.header.width || height != check.header.height || !fits(width, height, check)) {
        refuse(check, width, height);
        return nullptr;
    }
    // A picture cut short is refused as unreadable: what it would show is not all in the file.
    // A GIF's frames need not cover its screen (the rest is transparent): its decoder reports a
    // stream cut short itself.
    const bool rowsCount = check.header.format != ImageFormat::Gif;
    if (rowsCount && (check.rowsLeft > 0 || check.rowsWritten.size() != std::size_t(height))) {
        logError("Image: cannot read %s: its data ends before its last rows (%d of %d rows missing)",
                 check.name.c_str(), check.rowsLeft, height);
        return nullptr;
    }
    return pixbuf;
}

// Below this many pixels a second thread costs more than it saves.
constexpr std::int64_t kSplitPixels = 1 << 20;

// Every byte of the storage is written once: the picture's rows premultiplied (a large picture's
// lower half on a second thread), their padding and the rows below cleared.
PaddedImage toPadded(const GdkPixbuf* pixbuf) {
    if (!pixbuf) return {};
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    PaddedImage image{width, height, int(Image::nextPowerOfTwo(width)), int(Image::nextPowerOfTwo(height)), {}};
    image.pixels.resize(std::size_t(image.realWidth) * image.realHeight * 4);
    const std::size_t rowBytes = std::size_t(image.realWidth) * 4;
    std::memset(image.pixels.data() + std::size_t(height) * rowBytes, 0, std::size_t(image.realHeight - height) * rowBytes);
    if (std::int64_t(width) * height < kSplitPixels) {
        premultiplyRows(pixbuf, image, 0, height);
        return image;
    }
    std::thread lower([&] { premultiplyRows(pixbuf, image, height / 2, height); });
    premultiplyRows(pixbuf, image, 0, height / 2);
    lower.join();
    return image;
}

// Decodes through the loader of the format the header names, the bytes handed over in pieces by
// feed, which stops when it returns false.
template <class Feed>
const GdkPixbuf* decodeChecked(const ImageHeaderResult& header, SizeCheck& check, LoaderPointer& loader, Feed feed) {
    const auto checked = checkedHeader(header, check);
    if (!checked) return nullptr;
    check.header = *checked;
    loader = startLoader(check);
    if (!loader) return nullptr;
    GError* error = nullptr;
    feed([&](std::string_view bytes) { return !check.refused && write(loader.get(), bytes, &error); });
    return finish(loader.get(), check, error);
}

const GdkPixbuf* decodeFile(LoaderPointer& loader, const std::filesystem::path& file, SizeCheck& check) {
    return decodeChecked(readImageHeader(file), check, loader, [&](const auto& write) {
        std::ifstream in(file, std::ios::binary);
        // In pieces, so that a refused size stops the reading too.
        std::array<char, 64 * 1024> buffer;
        while (in.read(buffer.data(), buffer.size()).gcount() > 0)
            if (!write(std::string_view(buffer.data(), std::size_t(in.gcount())))) break;
    });
}

const GdkPixbuf* decodeBytes(LoaderPointer& loader, std::string_view bytes, SizeCheck& check) {
    return decodeChecked(readImageHeader(bytes), check, loader, [&](const auto& write) { write(bytes); });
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

long Image::decodeCount() { return decodesStarted.load(std::memory_order_relaxed); }

PaddedImage Image::readPadded(const std::filesystem::path& file, const ImageLimits& limits) {
    SizeCheck check{limits, file.string()};
    LoaderPointer loader;
    return toPadded(decodeFile(loader, file, check));
}

PaddedImage Image::decodePadded(std::string_view bytes, const ImageLimits& limits, std::string_view name) {
    SizeCheck check{limits, std::string(name)};
    LoaderPointer loader;
    return toPadded(decodeBytes(loader, bytes, check));
}

std::optional<PixelRect> Image::readPaddedSize(const std::filesystem::path& file, const ImageLimits& limits) {
    SizeCheck check{limits, file.string()};
    const auto header = checkedHeader(readImageHeader(file), check);
    if (!header) return std::nullopt;
    return PixelRect{0, 0, header->width, header->height};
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
    LoaderPointer loader;
    return fromPixbuf(decodeBytes(loader, bytes, check));
}

Image Image::read(const std::filesystem::path& file) {
    SizeCheck check{kPlainLimits, file.string(), false};
    LoaderPointer loader;
    return fromPixbuf(decodeFile(loader, file, check));
}

std::optional<PixelRect> Image::readSize(const std::filesystem::path& file) {
    const ImageHeaderResult read = readImageHeader(file);
    if (!read.header) return std::nullopt;
    return PixelRect{0, 0, read.header->width, read.header->height};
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
