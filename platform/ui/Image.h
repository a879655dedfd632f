#pragma once

#include "platform/ui/RgbImage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// A decoded picture as GL textures take it: premultiplied RGBA, 8 bits per component, in
// storage whose sides are the next powers of two of the picture's; the picture fills the first
// `height` rows and `width` columns, its top row in storage row 0, the rest transparent black.
// Pictures that could not be read (or were refused) are 0 x 0 with no storage.
struct PaddedImage {
    int width = 0;
    int height = 0;
    int realWidth = 0;
    int realHeight = 0;
    std::vector<std::uint8_t> pixels;  // realWidth * realHeight * 4 bytes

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

// Pictures: PNG, JPEG and GIF (its first frame) through gdk-pixbuf.
class Image {
public:
    // 2^ceil(log2 n) for n >= 1.
    static std::int64_t nextPowerOfTwo(std::int64_t n);

    // The size is read before anything is decoded: a picture whose padded storage would pass
    // the limits is refused with a log line, as is one that cannot be read.
    static PaddedImage readPadded(const std::filesystem::path& file, const ImageLimits& limits);
    // The same for a picture in memory; name says where it came from, for the log line.
    static PaddedImage decodePadded(std::string_view bytes, const ImageLimits& limits, std::string_view name);

    // The picture as a PNG file's bytes, and as a JPEG file's at a quality of 1 to 100 (the
    // same picture and quality always give the same bytes); empty when encoding failed.
    static std::string encodePng(const RgbImage& image);
    static std::string encodeJpeg(const RgbImage& image, int quality);
};

}  // namespace platform::ui
