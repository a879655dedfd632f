/*
 * Checks the padded decode path of Image. readPadded and decodePadded turn PNG, JPEG or GIF data
 * into a PaddedImage of premultiplied RGBA bytes, top row first. Its storage is realWidth x
 * realHeight, with each side rounded up to a power of two and every byte outside width x height
 * zero. ImageLimits, checked against the padded size, refuse pictures with too large a side or
 * pixel count. A refusal or unreadable input gives all sizes 0, no pixels and a log line naming
 * the picture and the reason, and readPaddedSize gives the same verdict from the header alone.
 */
#include "platform/ui/Image.h"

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
#include <utility>

using platform::ui::Image;
using platform::ui::PaddedImage;
using testkit::Rgba;

namespace {

// Limits ample for every picture here that should load; texture(4) below shows a smaller limit
// refusing a padded side of 8.
const platform::ui::ImageLimits kLimits = platform::ui::ImageLimits::texture(8192);

// Rows are realWidth pixels apart, not width: in a 100 x 30 picture stored as 128 x 32, pixel (0,
// 1) starts at byte 512.
Rgba pixelAt(const PaddedImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.realWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Premultiplying rounds and JPEG is lossy, so each channel, alpha included, is compared within a
// tolerance.
void expectNear(Rgba seen, Rgba expected, int tolerance) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(seen[c], expected[c], tolerance) << "channel " << c;
}

// 100 x 30, opaque blue inside; the four corners translucent in different colours.
Rgba cornerPicture(int x, int y) {
    if (x == 0 && y == 0) return {255, 0, 0, 128};
    if (x == 99 && y == 0) return {0, 255, 0, 64};
    if (x == 0 && y == 29) return {255, 255, 255, 200};
    if (x == 99 && y == 29) return {100, 50, 200, 10};
    return {0, 0, 255, 255};
}

}  // namespace

TEST(Image, PngIsPremultipliedTopRowFirstInZeroedPowerOfTwoStorage) {
    ScratchFolder folder;
    const auto png = folder.path() / "corners.png";
    ASSERT_TRUE(testkit::writePngPicture(png, 100, 30, cornerPicture));

    for (const PaddedImage& image :
         {Image::readPadded(png, kLimits), Image::decodePadded(bytesOf(png), kLimits, "corners")}) {
        ASSERT_EQ(image.width, 100);
        ASSERT_EQ(image.height, 30);
        ASSERT_EQ(image.realWidth, 128);
        ASSERT_EQ(image.realHeight, 32);
        ASSERT_EQ(image.pixels.size(), 128u * 32 * 4);
        expectNear(pixelAt(image, 0, 0), {128, 0, 0, 128}, 1);
        expectNear(pixelAt(image, 99, 0), {0, 64, 0, 64}, 1);
        expectNear(pixelAt(image, 0, 29), {200, 200, 200, 200}, 1);
        // Worked: alpha 10 scales 100, 50 and 200 to 3.9, 1.96 and 7.8, which round to 4, 2 and 8.
        expectNear(pixelAt(image, 99, 29), {4, 2, 8, 10}, 1);
        EXPECT_EQ(pixelAt(image, 50, 15), (Rgba{0, 0, 255, 255}));
        // Every padding byte, right of column 99 or below row 29, must be zero.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x) {
                if (x >= 100 || y >= 30) {
                    ASSERT_EQ(pixelAt(image, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
                }
            }
    }
}

TEST(Image, JpegAndGifDecodeToo) {
    ScratchFolder folder;
    const auto jpeg = folder.path() / "green.jpg";
    // A 20 x 10 RGB picture without alpha, filled with the RGBA value 0x00ff00ff (opaque green)
    // and saved as JPEG through gdk-pixbuf.
    GdkPixbuf* green = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 20, 10);
    gdk_pixbuf_fill(green, 0x00ff00ff);
    ASSERT_TRUE(gdk_pixbuf_save(green, jpeg.c_str(), "jpeg", nullptr, nullptr));
    g_object_unref(green);
    const PaddedImage fromJpeg = Image::readPadded(jpeg, kLimits);
    EXPECT_EQ((std::array{fromJpeg.width, fromJpeg.height, fromJpeg.realWidth, fromJpeg.realHeight}),
              (std::array{20, 10, 32, 16}));
    // JPEG is lossy, hence the tolerance of 8; x = 25 lies in the padding between widths 20 and
    // 32.
    expectNear(pixelAt(fromJpeg, 10, 5), {0, 255, 0, 255}, 8);
    EXPECT_EQ(pixelAt(fromJpeg, 25, 5), (Rgba{0, 0, 0, 0}));

    // One red pixel: a two-colour palette and the image data as three LZW codes.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          35);
    const PaddedImage fromGif = Image::decodePadded(gif, kLimits, "red.gif");
    // A side of 1 is already a power of two, so the GIF needs no padding.
    EXPECT_EQ((std::array{fromGif.width, fromGif.height, fromGif.realWidth, fromGif.realHeight}),
              (std::array{1, 1, 1, 1}));
    EXPECT_EQ(pixelAt(fromGif, 0, 0), (Rgba{255, 0, 0, 255}));
}

TEST(Image, UnreadableAndOversizedPicturesAreEmptyWithALogLine) {
    ScratchFolder folder;
    const auto good = folder.path() / "good.png";
    ASSERT_TRUE(testkit::writePngPicture(good, 8, 8, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    const std::string png = bytesOf(good);

    // The same picture whose header claims 30,000 x 30,000 (with the header's checksum mended,
    // so that only the size is wrong).
    std::string huge = png;
    const unsigned char side[4] = {0, 0, 0x75, 0x30};
    // In a PNG the 8-byte signature and the IHDR chunk's length and type come first, so the width
    // sits at byte 16 and the height at byte 20, both big-endian.
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    // The chunk CRC covers the 4-byte type and 13-byte data starting at byte 12, 17 bytes in all,
    // and is stored big-endian right after them at byte 29.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
    const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    huge.replace(29, 4, crcBytes, 4);

    struct Case {
        const char* name;
        std::string bytes;
        platform::ui::ImageLimits limits;
        const char* logged;
    };
    // Limits read as {width, height, total pixels} of the padded size, so {8, 8, 32} lets 8 x 8
    // sides through but refuses their 64 pixels.
    const Case cases[] = {
        {"truncated.png", png.substr(0, png.size() / 2), kLimits, "cannot read"},
        {"text.png", "this is not a picture\n", kLimits, "cannot read"},
        {"huge.png", huge, kLimits, "30000 x 30000"},
        // 8 rounds up to 8, which a limit of 4 refuses.
        {"small-limit.png", png, platform::ui::ImageLimits::texture(4), "8 x 8"},
        // Sides that fit, but too many pixels in all.
        {"area-limit.png", png, {8, 8, 32}, "8 x 8"},
        {"empty.png", "", kLimits, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.path() / c.name;
        writeBytes(file, c.bytes);
        // Each case loads both from the file and from the bytes under the same name, and both
        // paths must log that name and the reason.
        for (bool fromFile : {true, false}) {
            testkit::LogCapture log;
            const PaddedImage image = fromFile ? Image::readPadded(file, c.limits)
                                               : Image::decodePadded(c.bytes, c.limits, c.name);
            EXPECT_TRUE(image.empty());
            EXPECT_EQ((std::array{image.width, image.height, image.realWidth, image.realHeight}),
                      (std::array{0, 0, 0, 0}));
            EXPECT_TRUE(image.pixels.empty());
            // On failure this prints the first captured line, to show what was logged instead.
            EXPECT_TRUE(log.contains(c.name)) << (log.lines().empty() ? "" : log.lines().front());
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    testkit::LogCapture log;
    EXPECT_TRUE(Image::readPadded(folder.path() / "absent.png", kLimits).empty());
    EXPECT_TRUE(log.contains("absent.png"));
}

// The size from the header alone, held to the limits readPadded holds the picture to.
TEST(Image, PaddedSizesComeFromTheHeaderUnderTheLimitsOfADecode) {
    ScratchFolder folder;
    const auto picture = folder.path() / "wide.png";
    ASSERT_TRUE(testkit::writePngPicture(picture, 100, 30, cornerPicture));
    writeBytes(folder.path() / "text.png", "this is not a picture\n");
    const struct {
        const char* name;
        platform::ui::ImageLimits limits;
        std::optional<std::pair<int, int>> size;
        const char* logged;
    } cases[] = {
        {"wide.png", kLimits, std::pair{100, 30}, nullptr},
        // 100 x 30 is stored as 128 x 32.
        {"wide.png", {128, 32, 128 * 32}, std::pair{100, 30}, nullptr},
        {"wide.png", {128, 32, 128 * 32 - 1}, std::nullopt, "100 x 30"},
        {"wide.png", {127, 32, 128 * 32}, std::nullopt, "100 x 30"},
        {"text.png", kLimits, std::nullopt, "cannot read"},
        {"absent.png", kLimits, std::nullopt, "cannot read"},
    };
    // The padded 128 x 32 is exactly 4096 pixels, so a pixel limit of 4095 or a width limit of 127
    // refuses the picture and logs its unpadded size, 100 x 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.limits.maxPixels) + " pixels");
        testkit::LogCapture log;
        const auto size = Image::readPaddedSize(folder.path() / c.name, c.limits);
        EXPECT_EQ(size ? std::optional(std::pair{size->width, size->height}) : std::nullopt, c.size);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.name));
            EXPECT_TRUE(log.contains(c.logged));
        } else {
            // A size that fits is reported without any log line.
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST(Image, NextPowerOfTwo) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{1, 1}, {2, 2}, {3, 4}, {100, 128}, {128, 128},
                                                           {129, 256}, {30000, 32768}};
    // The result is the smallest power of two not below n, so 30000 gives 2^15 = 32768.
    for (auto [n, power] : cases) EXPECT_EQ(Image::nextPowerOfTwo(n), power) << n;
}
