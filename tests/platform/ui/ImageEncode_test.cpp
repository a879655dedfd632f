/*
 * Checks Image's conversion of an RGB frame and its PNG and JPEG encoders by decoding the bytes
 * again through gdk-pixbuf. PNG must give the frame back exactly, while JPEG must grow with
 * quality, repeat itself, clamp its quality and stay near the frame at 95.
 */
#include "platform/ui/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>

using platform::ui::Image;
using platform::ui::RgbImage;

namespace {

// Smooth colours with a hard edge, so that the JPEG quality shows in the bytes.
RgbImage picture(int width, int height) {
    RgbImage image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A white disc whose squared radius is height * height / 9 in integer division, 58 for
            // a height of 23, over a gradient; x * 255 / width stays below 255 since x < width.
            const bool inside = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < height * height / 9;
            image.pixels.push_back(static_cast<std::uint8_t>(inside ? 255 : x * 255 / width));
            image.pixels.push_back(static_cast<std::uint8_t>(inside ? 255 : y * 255 / height));
            image.pixels.push_back(static_cast<std::uint8_t>(inside ? 255 : 128));
        }
    }
    return image;
}

// The pixels gdk-pixbuf reads back from encoded bytes.
RgbImage decoded(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf belongs to the loader, so it is read before the loader is released; a failed
    // decode leaves it null and gives an empty image.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    RgbImage image;
    if (pixbuf) {
        image.width = gdk_pixbuf_get_width(pixbuf);
        image.height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        for (int y = 0; y < image.height; ++y) {
            // Rows are found by rowstride, which may exceed width × channels, and only the first
            // three channels are copied so an alpha channel does not break the comparison.
            const guchar* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
            for (int x = 0; x < image.width; ++x) image.pixels.insert(image.pixels.end(), row + x * channels, row + x * channels + 3);
        }
    }
    g_object_unref(loader);
    return image;
}

TEST(ImageEncode, ACameraFrameBecomesAnOpaquePictureThatPngKeepsWhole) {
    const RgbImage frame = picture(37, 23);
    const Image image = Image::fromRgb(frame);
    ASSERT_EQ(image.width(), 37);
    ASSERT_EQ(image.height(), 23);
    // The top byte of a pixel is its alpha, fully opaque for a frame that had none.
    EXPECT_EQ(image.pixel(0, 0) >> 24, 0xFFu);
    EXPECT_EQ(decoded(image.encodePng()), frame);
    EXPECT_TRUE(Image::fromRgb({2, 2, {1, 2, 3}}).empty()) << "too few pixels for the size";
}

TEST(ImageEncode, JpegFollowsTheQualityAndIsTheSameEachTime) {
    const RgbImage frame = picture(64, 48);
    const Image image = Image::fromRgb(frame);
    const std::string low = image.encodeJpeg(10);
    const std::string high = image.encodeJpeg(95);
    EXPECT_TRUE(low.starts_with("\xFF\xD8\xFF"));
    EXPECT_LT(low.size(), high.size());
    EXPECT_EQ(image.encodeJpeg(70), image.encodeJpeg(70));
    EXPECT_EQ(image.encodeJpeg(0), image.encodeJpeg(1)) << "qualities are kept within 1..100";
    EXPECT_TRUE(Image().encodeJpeg(70).empty());
    const RgbImage back = decoded(high);
    ASSERT_EQ(back.width, 64);
    ASSERT_EQ(back.height, 48);
    int worst = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) worst = std::max(worst, std::abs(back.pixels[i] - frame.pixels[i]));
    EXPECT_LT(worst, 64) << "a high quality stays close to the picture";
}

}  // namespace
