// Which pictures are decoded, and what a picture cut short or lying in its header gives.
#include "platform/ui/Image.h"
#include "platform/ui/ImageHeader.h"

#include "testkit/LogCapture.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using platform::ui::Image;
using platform::ui::PaddedImage;
using testkit::Rgba;

namespace {

const platform::ui::ImageLimits kFormatLimits = platform::ui::ImageLimits::texture(8192);

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A picture saved by the system's own encoder of the format (24 x 20, green).
std::string savedPicture(const std::filesystem::path& folder, const char* format) {
    GdkPixbuf* green = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 24, 20);
    gdk_pixbuf_fill(green, 0x00ff00ff);
    const auto file = folder / (std::string("saved.") + format);
    const bool saved = gdk_pixbuf_save(green, file.c_str(), format, nullptr, nullptr);
    g_object_unref(green);
    return saved ? contentsOf(file) : std::string();
}

std::string bigEndian32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    return bigEndian32(std::uint32_t(data.size())) + type + data + bigEndian32(std::uint32_t(crc));
}

// A whole PNG whose header says width x height (RGBA) and whose data holds `rows` rows of a
// pattern that compresses little.
std::string pngWithRows(int width, int height, int rows) {
    std::string header = bigEndian32(std::uint32_t(width)) + bigEndian32(std::uint32_t(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string raw;
    for (int row = 0; row < rows; ++row) {
        raw += char(0);
        for (int x = 0; x < width * 4; ++x) raw += char((x * x + row * 131) >> 3);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed) +
           pngChunk("IEND", "");
}

// One red pixel at (0, 0) of a 2 x 2 screen: the other three pixels are no frame's.
const std::string kSmallFrameGif("GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                 ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                                 35);

const char kSvg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='4096'>"
                    "<filter id='f'><feTurbulence baseFrequency='0.9'/></filter>"
                    "<rect width='4096' height='4096' filter='url(#f)'/></svg>";
const char kXpm[] = "/* XPM */\nstatic char *p[] = {\"2 2 1 1\", \"a c #ff0000\", \"aa\", \"aa\"};\n";
const char kXbm[] = "#define p_width 8\n#define p_height 1\nstatic unsigned char p_bits[] = {0xff};\n";

Rgba pixelOf(const PaddedImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.realWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// Accepted formats decode at their header's size; every other picture, and every picture that
// ends before its last row or whose data disagrees with its header, is refused with a log line,
// and a format not taken is never handed to a decoder.
TEST(ImageFormats, OnlyRasterFormatsWithTheirSizeInTheHeaderDecodeAndOnlyWhole) {
    ScratchFolder folder;
    const std::string png = contentsOf([&] {
        const auto file = folder.path() / "made.png";
        testkit::writePngPicture(file, 24, 20, [](int, int) { return testkit::kGreenPixel; });
        return file;
    }());
    const std::string jpeg = savedPicture(folder.path(), "jpeg");
    const std::string bmp = savedPicture(folder.path(), "bmp");
    const std::string tiff = savedPicture(folder.path(), "tiff");
    ASSERT_FALSE(png.empty() || jpeg.empty() || bmp.empty() || tiff.empty());

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> size;  // none: refused
        bool decoded;                              // handed to a decoder
        const char* logged;
    };
    const Case cases[] = {
        {"picture.png", png, std::pair{24, 20}, true, nullptr},
        {"picture.jpg", jpeg, std::pair{24, 20}, true, nullptr},
        {"picture.bmp", bmp, std::pair{24, 20}, true, nullptr},
        {"screen.gif", kSmallFrameGif, std::pair{2, 2}, true, nullptr},
        // The first bytes choose the format, not the name.
        {"png-named.svg", png, std::pair{24, 20}, true, nullptr},
        {"turbulence.svg", kSvg, std::nullopt, false, "not a PNG, JPEG"},
        {"svg-named.png", kSvg, std::nullopt, false, "not a PNG, JPEG"},
        {"picture.xpm", kXpm, std::nullopt, false, "not a PNG, JPEG"},
        {"picture.xbm", kXbm, std::nullopt, false, "not a PNG, JPEG"},
        {"picture.tiff", tiff, std::nullopt, false, "not a PNG, JPEG"},
        // Cut inside the image data: the rows after the cut are in no file.
        {"cut.png", pngWithRows(64, 64, 64).substr(0, 2000), std::nullopt, true, "cannot read"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), std::nullopt, true, "cannot read"},
        {"cut.bmp", bmp.substr(0, bmp.size() / 2), std::nullopt, true, "cannot read"},
        {"cut.gif", kSmallFrameGif.substr(0, 30), std::nullopt, true, "cannot read"},
        // A header that says more rows than the data holds.
        {"lying.png", pngWithRows(2048, 2048, 16), std::nullopt, true, "cannot read"},
        // Its data is no compressed stream at all.
        {"corrupt.png", pngWithRows(16, 16, 16).replace(41, 12, "not deflate!"), std::nullopt, true, "cannot read"},
        {"header-only.png", png.substr(0, 33), std::nullopt, true, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        for (const bool fromFile : {true, false}) {
            testkit::LogCapture log;
            const long decodesBefore = Image::decodeCount();
            const PaddedImage image =
                fromFile ? Image::readPadded(file, kFormatLimits) : Image::decodePadded(c.bytes, kFormatLimits, c.name);
            EXPECT_EQ(Image::decodeCount() - decodesBefore, c.decoded ? 1 : 0);
            const Image plain = fromFile ? Image::read(file) : Image::decode(c.bytes, c.name);
            if (c.size) {
                EXPECT_EQ(std::pair(image.width, image.height), *c.size);
                EXPECT_EQ(std::pair(plain.width(), plain.height()), *c.size);
                EXPECT_TRUE(log.lines().empty());
            } else {
                EXPECT_TRUE(image.empty());
                EXPECT_TRUE(image.pixels.empty());
                EXPECT_TRUE(plain.empty());
                EXPECT_TRUE(log.contains(c.name));
                EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "" : log.lines().front());
            }
        }
    }
}

// What no frame covers is transparent, and a refused format's size is not read by decoding.
TEST(ImageFormats, AGifScreenOutsideItsFrameIsTransparent) {
    const PaddedImage image = Image::decodePadded(kSmallFrameGif, kFormatLimits, "screen.gif");
    ASSERT_EQ(std::pair(image.width, image.height), std::pair(2, 2));
    EXPECT_EQ(pixelOf(image, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(image, 1, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(image, 1, 1), (Rgba{0, 0, 0, 0}));
}

// Sizes come from the first bytes of each format, nothing decoded.
TEST(ImageFormats, HeadersGiveTheSizeOfEachFormat) {
    const std::string jpegWithMetadata = std::string("\xFF\xD8", 2) +
                                         // An application segment of 6 bytes, a fill byte, then a frame.
                                         std::string("\xFF\xE1\x00\x06" "abcd" "\xFF", 9) +
                                         std::string("\xFF\xC2\x00\x11\x08\x01\x2C\x02\x58", 9);
    const std::string bmpTopDown = std::string("BM", 2) + std::string(12, '\0') +
                                   std::string("\x28\0\0\0" "\x20\x03\0\0" "\x38\xFF\xFF\xFF", 12);
    const std::string webpLossless = std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21) +
                                     // 14 bits of width - 1 (99), then 14 of height - 1 (49).
                                     std::string("\x63\x40\x0C\x00", 4);
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {"progressive jpeg after metadata", jpegWithMetadata, std::pair{600, 300}},
        {"top-down bmp", bmpTopDown, std::pair{800, 200}},
        {"lossless webp", webpLossless, std::pair{100, 50}},
        {"jpeg whose data starts before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},
        {"jpeg with a segment of length 0", std::string("\xFF\xD8\xFF\xE0\x00\x00\xFF\xC0", 8), std::nullopt},
        {"png of 0 rows", pngWithRows(5, 0, 0), std::nullopt},
        {"gif cut in its header", "GIF89a\x02", std::nullopt},
        {"text", "hello", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = platform::ui::readImageHeader(std::string_view(c.bytes));
        EXPECT_EQ(read.header ? std::optional(std::pair(read.header->width, read.header->height)) : std::nullopt,
                  c.size);
    }
}
