#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace platform::ui {

// The picture formats decoded: those whose size stands in their header and whose decode costs
// what their pixels do. Vector and text pictures (SVG, XPM, XBM) and the rest are not.
enum class ImageFormat { Png, Jpeg, Gif, Bmp, WebP };

struct ImageHeader {
    ImageFormat format = ImageFormat::Png;
    int width = 0;
    int height = 0;
    bool interlaced = false;  // a PNG whose passes write rows in pieces
};

// What a header read found: the header, or why there is none.
struct ImageHeaderResult {
    std::optional<ImageHeader> header;
    const char* problem = nullptr;  // set when there is no header
};

// Reads up to `length` bytes at `offset` into `into`; the count read (fewer at the end).
using ImageByteReader = std::function<std::size_t(std::uint64_t offset, unsigned char* into, std::size_t length)>;

// The format from the first bytes and the size from the header, nothing decoded.
ImageHeaderResult readImageHeader(const ImageByteReader& read);
ImageHeaderResult readImageHeader(std::string_view bytes);
ImageHeaderResult readImageHeader(const std::filesystem::path& file);

// The name of the format's loader in the system's picture library.
const char* loaderName(ImageFormat format);

}  // namespace platform::ui
