/*
 * Reads a picture's format and size without decoding it. readImageHeader takes up to 32 bytes
 * through a byte reader, picks the format by its magic bytes and passes the bytes to that format's
 * parser. Only JPEG reads further, segment by segment, through the same reader. Every size found
 * passes through sized, which refuses sides that are not positive or do not fit an int. The reader
 * wraps either a string_view or an open file; both return fewer bytes at the end, so each parser
 * checks its byte count before reading fields.
 */
#include "platform/ui/ImageHeader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform::ui {
namespace {

// Sent back as ImageHeaderResult::problem when the magic bytes match no known format.
constexpr const char* kNotAPicture = "not a PNG, JPEG, GIF, BMP or WebP picture";
constexpr const char* kNoSize = "its header says no size";
// A JPEG's size lies in a frame segment after the metadata segments; a header that takes more
// segments than any camera writes is not read to its end.
constexpr int kMaxJpegSegments = 1024;

// Most significant byte first: {0x01, 0x02} gives 0x0102 = 258. Callers pass at most 4 bytes.
std::uint32_t bigEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// Least significant byte first: {0x01, 0x02} gives 0x0201 = 513.
std::uint32_t littleEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Returns false instead of comparing past count when there are too few bytes.
bool startsWith(const unsigned char* bytes, std::size_t count, std::string_view magic, std::size_t at = 0) {
    return count >= at + magic.size() && std::memcmp(bytes + at, magic.data(), magic.size()) == 0;
}

ImageHeaderResult sized(ImageFormat format, std::int64_t width, std::int64_t height) {
    // Sides of zero or less, or above 0x7fffffff, give no header. A PNG side of 0x80000000 is
    // refused here instead of turning into a negative int.
    if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return {std::nullopt, kNoSize};
    return {ImageHeader{format, int(width), int(height)}, nullptr};
}

ImageHeaderResult pngHeader(const unsigned char* b, std::size_t n) {
    // The layout is signature (8), chunk length (4), then "IHDR" at 12. Width sits at 16, height
    // at 20 and the interlace byte at 28, so 29 bytes are needed.
    if (n < 29 || !startsWith(b, n, "IHDR", 12)) return {std::nullopt, kNoSize};
    ImageHeaderResult result = sized(ImageFormat::Png, bigEndian(b + 16, 4), bigEndian(b + 20, 4));
    if (result.header) result.header->interlaced = b[28] != 0;
    return result;
}

ImageHeaderResult gifHeader(const unsigned char* b, std::size_t n) {
    if (n < 10) return {std::nullopt, kNoSize};
    // Width and height are little-endian 16-bit values at offsets 6 and 8, right after the 6-byte
    // signature.
    return sized(ImageFormat::Gif, littleEndian(b + 6, 2), littleEndian(b + 8, 2));
}

// The core header (12 bytes) has 16-bit sides; the others 32-bit ones, a negative height
// meaning rows top first.
ImageHeaderResult bmpHeader(const unsigned char* b, std::size_t n) {
    if (n < 26) return {std::nullopt, kNoSize};
    // Offset 14 holds the size of the second header; 12 marks the core header with 16-bit sides.
    if (littleEndian(b + 14, 4) == 12) return sized(ImageFormat::Bmp, littleEndian(b + 18, 2), littleEndian(b + 20, 2));
    const std::int32_t height = std::int32_t(littleEndian(b + 22, 4));
    // A height of -100 gives 100. The width is read as signed, so a negative width falls to
    // sized's refusal.
    return sized(ImageFormat::Bmp, std::int32_t(littleEndian(b + 18, 4)), std::llabs(std::int64_t(height)));
}

ImageHeaderResult webpHeader(const unsigned char* b, std::size_t n) {
    // Lossy data keeps its 14-bit sides at 26 and 28; the top two bits of each field are masked
    // off.
    if (n >= 30 && startsWith(b, n, "VP8 ", 12))
        return sized(ImageFormat::WebP, littleEndian(b + 26, 2) & 0x3fff, littleEndian(b + 28, 2) & 0x3fff);
    if (n >= 25 && startsWith(b, n, "VP8L", 12)) {
        // Width and height are 14 bits each, stored minus one. Bits 0x0000C00F give width 15 + 1 =
        // 16 and height 3 + 1 = 4.
        const std::uint32_t bits = littleEndian(b + 21, 4);
        return sized(ImageFormat::WebP, (bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1);
    }
    if (n >= 30 && startsWith(b, n, "VP8X", 12))
        return sized(ImageFormat::WebP, littleEndian(b + 24, 3) + 1, littleEndian(b + 27, 3) + 1);
    return {std::nullopt, kNoSize};
}

bool isJpegFrame(unsigned marker) {
    // Start-of-frame markers, less the Huffman table (C4), the extension (C8) and the
    // arithmetic conditioning (CC) ones that share their range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from the start to the first frame header.
ImageHeaderResult jpegHeader(const ImageByteReader& read) {
    // The walk starts past the 2-byte start marker that readImageHeader already matched.
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        std::array<unsigned char, 9> b{};
        // Nine bytes reach a frame header's width: marker (2), length (2), precision (1), height
        // (2), width (2).
        const std::size_t n = read(at, b.data(), b.size());
        if (n < 4 || b[0] != 0xFF) return {std::nullopt, kNoSize};
        const unsigned marker = b[1];
        // Stepping a single byte puts the next 0xFF at b[0], so a run of fill bytes is skipped one
        // at a time.
        if (marker == 0xFF) {  // fill byte
            at += 1;
            continue;
        }
        // These markers have no length field, so each takes just two bytes.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return {std::nullopt, kNoSize};  // image data before any frame
        if (isJpegFrame(marker)) {
            if (n < 9) return {std::nullopt, kNoSize};
            // The frame header stores height before width, at bytes 5-6 and 7-8.
            return sized(ImageFormat::Jpeg, bigEndian(b.data() + 7, 2), bigEndian(b.data() + 5, 2));
        }
        const std::uint32_t length = bigEndian(b.data() + 2, 2);
        // The length counts its own two bytes, so a value below 2 cannot be a valid segment.
        if (length < 2) return {std::nullopt, kNoSize};
        // The length excludes the 2-byte marker. A length of 16 at offset 2 puts the next marker
        // at 20.
        at += 2 + length;
    }
    return {std::nullopt, kNoSize};
}

}  // namespace

// Gives gdk-pixbuf's loader names, and an empty string for any value outside the enum.
const char* loaderName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpeg";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::WebP: return "webp";
    }
    return "";
}

ImageHeaderResult readImageHeader(const ImageByteReader& read) {
    std::array<unsigned char, 32> b{};
    const std::size_t n = read(0, b.data(), b.size());
    const unsigned char* p = b.data();
    if (startsWith(p, n, "\x89PNG\r\n\x1a\n")) return pngHeader(p, n);
    // JPEG gets the reader rather than the buffer, because its frame header may lie beyond the
    // first 32 bytes.
    if (startsWith(p, n, "\xFF\xD8\xFF")) return jpegHeader(read);
    if (startsWith(p, n, "GIF87a") || startsWith(p, n, "GIF89a")) return gifHeader(p, n);
    if (startsWith(p, n, "BM")) return bmpHeader(p, n);
    if (startsWith(p, n, "RIFF") && startsWith(p, n, "WEBP", 8)) return webpHeader(p, n);
    return {std::nullopt, kNotAPicture};
}

ImageHeaderResult readImageHeader(std::string_view bytes) {
    return readImageHeader([bytes](std::uint64_t offset, unsigned char* into, std::size_t length) -> std::size_t {
        // An offset at or past the end gives 0; otherwise the count is capped at the bytes that
        // remain.
        if (offset >= bytes.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(length, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    });
}

ImageHeaderResult readImageHeader(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {std::nullopt, "no such file"};
    return readImageHeader([&in](std::uint64_t offset, unsigned char* into, std::size_t length) -> std::size_t {
        // Clearing end-of-file or fail state left by a short earlier read lets the seek succeed;
        // without it every later read would give 0.
        in.clear();
        if (!in.seekg(std::streamoff(offset))) return 0;
        in.read(reinterpret_cast<char*>(into), std::streamsize(length));
        // gcount is what this read delivered, which is fewer at the end of the file.
        return std::size_t(in.gcount());
    });
}

}  // namespace platform::ui
