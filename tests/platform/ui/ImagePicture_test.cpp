/*
 * Checks Image, a picture of premultiplied ARGB words with row 0 at the top. It covers PNG
 * reading, decoding and encoding, and the empty result with a log line that unreadable or
 * oversized input gives. It also covers the pictures derived by scaled, flippedRegion, masked and
 * scaledAndCropped. Test pictures come from stripes in memory or from testkit::writePngPicture,
 * whose callback gives straight RGBA per pixel, and are compared whole, per pixel or per channel.
 */
#include "platform/ui/Image.h"

#include "testkit/LogCapture.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using platform::ui::GreyImage;
using platform::ui::Image;
using platform::ui::PixelRect;

namespace {

// Premultiplied ARGB words, as Image holds them.
constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kGreen = 0xff00ff00;
constexpr std::uint32_t kBlue = 0xff0000ff;
// Alpha 0x80 with every colour channel also 0x80: white at half alpha after premultiplying, since
// 255 * 128 / 255 = 128.
constexpr std::uint32_t kHalfWhite = 0x80808080;

// Row y of a picture of rows of one colour each.
Image stripes(const std::vector<std::uint32_t>& rowColours, int width) {
    // The height is the number of colours, so stripes({kRed, kBlue}, 3) gives a 3 x 2 picture with
    // row 0 red and row 1 blue.
    Image image(width, int(rowColours.size()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, rowColours[std::size_t(y)]);
    return image;
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue, so channel(kRed, 16) is 255.
std::uint8_t channel(std::uint32_t argb, int shift) { return std::uint8_t(argb >> shift & 0xff); }

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ImagePicture, PngFromFileAndBytesIsPremultipliedArgbTopRowFirst) {
    ScratchFolder folder;
    const auto png = folder.path() / "two.png";
    // Top row opaque red, bottom row half-transparent white.
    ASSERT_TRUE(testkit::writePngPicture(png, 3, 2, [](int, int y) {
        return y == 0 ? testkit::Rgba{255, 0, 0, 255} : testkit::Rgba{255, 255, 255, 128};
    }));
    // Both loading paths must agree. pixel(2, 0) is red because the first written row is row 0,
    // and pixel(0, 1) shows that straight white at alpha 128 becomes the premultiplied word
    // 0x80808080.
    for (const Image& image : {Image::read(png), Image::decode(fileBytes(png), "two")}) {
        ASSERT_EQ(image.width(), 3);
        ASSERT_EQ(image.height(), 2);
        EXPECT_EQ(image.pixel(2, 0), kRed);
        EXPECT_EQ(image.pixel(0, 1), kHalfWhite);
    }
}

TEST(ImagePicture, PngEncodingRoundTripsEveryPixel) {
    Image image = stripes({kRed, kGreen, kBlue, 0x00000000}, 5);
    image.setPixel(4, 0, kHalfWhite);
    const std::string png = image.encodePng();
    ASSERT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(Image::decode(png, "encoded"), image);
    EXPECT_TRUE(Image().encodePng().empty());
}

TEST(ImagePicture, UnreadableOrOversizedPicturesAreEmptyWithALogLine) {
    ScratchFolder folder;
    const auto wide = folder.path() / "wide.png";
    // A one-row picture 16385 pixels wide, which read must refuse; its log line gives the size as
    // width x height.
    ASSERT_TRUE(testkit::writePngPicture(wide, 16385, 1, [](int, int) { return testkit::Rgba{0, 0, 0, 255}; }));
    struct Case {
        const char* what;
        std::function<Image()> load;
        const char* logged;
    };
    const Case cases[] = {
        {"no such file", [&] { return Image::read(folder.path() / "missing.png"); }, "no such file"},
        {"not a picture", [] { return Image::decode("plain text, no picture", "text"); }, "cannot read text"},
        {"too wide", [&] { return Image::read(wide); }, "16385 x 1"},
    };
    for (const Case& c : cases) {
        testkit::LogCapture log;
        EXPECT_TRUE(c.load().empty()) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
    }
}

TEST(ImagePicture, ScalingKeepsColoursWhereTheyWere) {
    const Image source = stripes({kRed, kRed, kBlue, kBlue}, 4);
    // Width doubles and height quadruples, so source rows 0-1 (red) become rows 0-7 and rows 2-3
    // (blue) become rows 8-15; rows 5 and 10 are checked away from the seam at 8.
    const Image bigger = source.scaled(8, 16);
    ASSERT_EQ(bigger.width(), 8);
    ASSERT_EQ(bigger.height(), 16);
    EXPECT_EQ(bigger.pixel(0, 0), kRed);
    EXPECT_EQ(bigger.pixel(7, 5), kRed);
    EXPECT_EQ(bigger.pixel(3, 10), kBlue);
    EXPECT_EQ(bigger.pixel(7, 15), kBlue);
    // Each of the two output rows covers two source rows of one colour, so the top keeps full red
    // and the bottom full blue.
    const Image smaller = source.scaled(1, 2);
    ASSERT_EQ(smaller.width(), 1);
    EXPECT_EQ(channel(smaller.pixel(0, 0), 16), 255);
    EXPECT_EQ(channel(smaller.pixel(0, 1), 0), 255);
    EXPECT_TRUE(source.scaled(0, 3).empty());
    EXPECT_TRUE(Image().scaled(3, 3).empty());
}

TEST(ImagePicture, FlippedRegionTurnsTheRegionsRowsUpsideDown) {
    const Image source = stripes({kRed, kGreen, kBlue, kHalfWhite}, 3);
    struct Case {
        PixelRect region;
        std::vector<std::uint32_t> rows;
        int width;
    };
    // Regions read as {x, y, width, height}. The result is the region clipped to the picture with
    // its rows reversed, so the region's bottom source row comes first.
    const Case cases[] = {
        {{0, 2, 3, 2}, {kHalfWhite, kBlue}, 3},            // the bottom two rows
        {{1, 0, 1, 4}, {kHalfWhite, kBlue, kGreen, kRed}, 1},  // one column, whole height
        {{0, 3, 3, 5}, {kHalfWhite}, 3},                   // clipped at the bottom
        {{0, 9, 3, 2}, {}, 0},                             // outside: nothing
    };
    for (const Case& c : cases) {
        const Image flipped = source.flippedRegion(c.region);
        ASSERT_EQ(flipped.height(), int(c.rows.size())) << c.region.y;
        // A region wholly below the 4-row picture clips to nothing and gives an empty image of
        // height 0.
        if (c.rows.empty()) {
            EXPECT_TRUE(flipped.empty());
            continue;
        }
        ASSERT_EQ(flipped.width(), c.width);
        for (int y = 0; y < flipped.height(); ++y)
            for (int x = 0; x < flipped.width(); ++x) EXPECT_EQ(flipped.pixel(x, y), c.rows[std::size_t(y)]) << x << "," << y;
    }
}

TEST(ImagePicture, GreyMaskShowsWhereBlackAndClearsWhereWhiteStretchedToThePicture) {
    const Image source = stripes({kRed, kRed, kRed, kRed}, 2);
    // One column, two samples: black over the top half, white over the bottom half.
    const GreyImage mask{1, 2, {0, 255}};
    // The 1 x 2 mask is stretched over the 2 x 4 picture. Sample 0 (black) covers rows 0-1, which
    // keep their red, and sample 255 (white) covers rows 2-3, which become 0.
    const Image masked = source.masked(mask);
    ASSERT_EQ(masked.width(), 2);
    ASSERT_EQ(masked.height(), 4);
    EXPECT_EQ(masked.pixel(1, 0), kRed);
    EXPECT_EQ(masked.pixel(0, 1), kRed);
    EXPECT_EQ(masked.pixel(1, 2), 0u);
    EXPECT_EQ(masked.pixel(0, 3), 0u);
    // A mid grey halves every premultiplied channel.
    const Image half = stripes({kRed}, 1).masked(GreyImage{1, 1, {128}});
    EXPECT_EQ(channel(half.pixel(0, 0), 24), 127);
    EXPECT_EQ(channel(half.pixel(0, 0), 16), 127);
    EXPECT_EQ(channel(half.pixel(0, 0), 8), 0);
}

// A portrait photo of red, green and blue bands (100, 200 and 100 rows), through real codecs.
TEST(ImagePicture, ScalingAndCroppingFillsTheTargetAroundTheCentre) {
    ScratchFolder folder;
    const auto file = folder.path() / "bands.png";
    // Rows 0-99 are red, 100-299 green and 300-399 blue.
    ASSERT_TRUE(testkit::writePngPicture(file, 200, 400, [](int, int y) {
        return y < 100 ? testkit::Rgba{255, 0, 0, 255} : y < 300 ? testkit::Rgba{0, 255, 0, 255} : testkit::Rgba{0, 0, 255, 255};
    }));
    const Image photo = Image::read(file);
    ASSERT_EQ(photo.width(), 200);

    // To cover 100 x 100 the photo scales by 0.5 to 100 x 200, and the middle 100 rows kept are
    // source rows 100-299, all green, so even the corners must be green. The loose bounds allow
    // for resampling next to the red and blue bands.
    const Image square = Image::decode(photo.scaledAndCropped(100, 100).encodePng(), "square");
    ASSERT_EQ(square.width(), 100);
    ASSERT_EQ(square.height(), 100);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{50, 50}, std::pair{0, 99}, std::pair{99, 99}}) {
        const auto pixel = square.pixel(x, y);
        EXPECT_GT(channel(pixel, 8), 230) << x << "," << y << " left the middle band";
        EXPECT_LT(channel(pixel, 16), 25) << x << "," << y;
        EXPECT_LT(channel(pixel, 0), 25) << x << "," << y;
    }
    // Wider than the photo: the width decides, the bands keep their proportions.
    const Image wide = photo.scaledAndCropped(400, 200);
    ASSERT_EQ(wide.height(), 200);
    EXPECT_EQ(wide.pixel(200, 100), kGreen);
    EXPECT_EQ(photo.scaledAndCropped(200, 400), photo);
    EXPECT_TRUE(Image().scaledAndCropped(10, 10).empty());
}

TEST(ImagePicture, TheSizeComesFromTheHeader) {
    ScratchFolder folder;
    const auto png = folder.path() / "p.png";
    ASSERT_TRUE(testkit::writePngPicture(png, 30, 7, [](int, int) { return testkit::Rgba{1, 2, 3, 255}; }));
    // readSize takes the size from the header alone; a file that is not a picture gives an empty
    // result.
    const auto size = Image::readSize(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 30);
    EXPECT_EQ(size->height, 7);
    std::ofstream(folder.path() / "n.png") << "no picture";
    EXPECT_FALSE(Image::readSize(folder.path() / "n.png"));
}
