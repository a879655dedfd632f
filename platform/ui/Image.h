#pragma once

#include "platform/ui/RgbImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui {

// A decoded picture as GL textures take it: premultiplied RGBA, 8 bits per component, in
// storage whose sides are the next powers of two of the picture's; the picture fills the first
// `height` rows and `width` columns, its top row in storage row 0, the rest transparent black.
// Pictures that could not be read (or were refused) are 0 x 0 with no storage.
// Bytes that a resize leaves as they are, for storage every byte of which is written at once.
template <class Byte>
struct UninitialisedAllocator : std::allocator<Byte> {
    template <class Other>
    struct rebind {
        using other = UninitialisedAllocator<Other>;
    };
    template <class Pointer>
    void construct(Pointer*) noexcept {}
    template <class Pointer, class... Arguments>
    void construct(Pointer* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) Pointer(std::forward<Arguments>(arguments)...);
    }
};
using PaddedPixels = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct PaddedImage {
    int width = 0;
    int height = 0;
    int realWidth = 0;
    int realHeight = 0;
    PaddedPixels pixels;  // realWidth * realHeight * 4 bytes

    bool empty() const { return width <= 0 || height <= 0; }
};

// What a decode may produce, in padded storage: its sides and its area.
struct ImageLimits {
    std::int64_t maxWidth;
    std::int64_t maxHeight;
    std::int64_t maxPixels;

    // Whatever fits a GL texture of at most maxSide x maxSide.
    static ImageLimits texture(int maxSide);
};

// A grey-scale picture: one 8-bit sample per pixel, rows packed top row first.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;  // width * height

    bool empty() const { return width <= 0 || height <= 0; }
};

// A region of a picture in whole pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pictures: PNG, JPEG, GIF (its first frame), BMP and, where the system decodes it, WebP,
// through gdk-pixbuf; each through the one decoder of the format its first bytes name. Other
// formats (vector and text pictures among them) are refused without being decoded, as are
// pictures whose data ends before their last row.
//
// An Image value holds a picture in memory as views and drawing take it: premultiplied ARGB
// in native-endian 32-bit words (cairo's ARGB32 layout), rows packed top row first. Pictures
// that could not be read are empty.
class Image {
public:
    // The longest side of a plain picture, so sizes and byte counts stay well inside int.
    static constexpr int kMaxSide = 16384;

    Image() = default;
    // Transparent black.
    Image(int width, int height);

    // Refused (empty, with a log line) when unreadable or larger than 16384 pixels a side.
    static Image decode(std::string_view bytes, std::string_view name);
    static Image read(const std::filesystem::path& file);
    // The picture's size from its header, nothing decoded; nothing when it is no picture.
    static std::optional<PixelRect> readSize(const std::filesystem::path& file);
    // The decodes begun so far in this process, refused ones aside: what tests and benchmarks
    // count to see that a size was read without a decode.
    static long decodeCount();

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    std::uint32_t pixel(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }
    void setPixel(int x, int y, std::uint32_t argb) { pixels_[std::size_t(y) * width_ + x] = argb; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

    // Stretched (or shrunk) to the size with smooth filtering; empty for an empty picture or a
    // size below 1.
    Image scaled(int width, int height) const;
    // Scaled keeping its proportions until it covers the size, then cut to it around the
    // centre; the same picture when it has that size already.
    Image scaledAndCropped(int width, int height) const;
    // Lays the picture over this one, stretched into the box (clipped to this picture).
    void draw(const Image& picture, PixelRect box);
    // The region's rows in reverse order (its bottom row on top), clipped to the picture.
    Image flippedRegion(PixelRect region) const;
    // Masked as by an image mask: where the grey image (stretched to this picture's size) is
    // black the picture shows, where it is white it is clear, and in between it fades.
    Image masked(const GreyImage& mask) const;
    // PNG bytes; empty for an empty picture.
    std::string encodePng() const;
    // JPEG bytes at a quality of 1 to 100 (outside it, the nearest), transparent parts on
    // black; the same picture and quality always give the same bytes. Empty for an empty
    // picture.
    std::string encodeJpeg(int quality) const;

    // An opaque picture of a camera frame's pixels.
    static Image fromRgb(const RgbImage& frame);

    bool operator==(const Image&) const = default;

    // 2^ceil(log2 n) for n >= 1.
    static std::int64_t nextPowerOfTwo(std::int64_t n);

    // The size is read before anything is decoded: a picture whose padded storage would pass
    // the limits is refused with a log line, as is one that cannot be read.
    static PaddedImage readPadded(const std::filesystem::path& file, const ImageLimits& limits);
    // The same for a picture in memory; name says where it came from, for the log line.
    static PaddedImage decodePadded(std::string_view bytes, const ImageLimits& limits, std::string_view name);
    // The size readPadded would give, from the file's header alone: nothing, with the same log
    // line, for a picture it would refuse or could not begin to read.
    static std::optional<PixelRect> readPaddedSize(const std::filesystem::path& file, const ImageLimits& limits);

private:
    // From a decoded gdk-pixbuf picture (kept out of this header); empty for null.
    static Image fromPixbuf(const void* pixbuf);
    // This picture scaled by the factors and placed at (x, y) on a transparent one of the size.
    Image drawnInto(int width, int height, double scaleX, double scaleY, double x, double y) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace platform::ui
