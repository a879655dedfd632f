#include "platform/ui/FrameView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

using namespace platform::ui;

namespace {

enum class Seen { Red, Blue, Black, Other };

// The colour drawn at a point; smoothing may blend a little of the neighbour in.
Seen pixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
    const int r = value >> 16 & 0xff, g = value >> 8 & 0xff, b = value & 0xff;
    if (r > 240 && g < 16 && b < 16) return Seen::Red;
    if (b > 240 && r < 16 && g < 16) return Seen::Blue;
    if (r < 16 && g < 16 && b < 16) return Seen::Black;
    return Seen::Other;
}

// A picture whose top half is red and bottom half blue, drawn into a 100 x 200 view.
TEST(FrameViewTest, ThePictureFillsTheWidthFromTheTopAndStretchesAboutTheCentre) {
    RgbImage picture{2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}};
    const auto view = FrameView::create({0, 0, 100, 200});
    view->setImage(picture);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 200);
    cairo_t* cr = cairo_create(surface);
    view->draw(cr);
    // Unstretched the picture is 100 x 100 at the top: red to 50, blue to 100, nothing below.
    EXPECT_EQ(pixel(surface, 50, 25), Seen::Red);
    EXPECT_EQ(pixel(surface, 50, 75), Seen::Blue);
    EXPECT_EQ(pixel(surface, 50, 150), Seen::Black);

    // Stretched by 2 about y = 100: the picture covers -100..100, its halves meet at 0.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    view->setScale(1.0, 2.0);
    view->draw(cr);
    EXPECT_EQ(pixel(surface, 50, 50), Seen::Blue);
    EXPECT_EQ(pixel(surface, 50, 150), Seen::Black);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(FrameViewTest, AShortPictureIsNotShown) {
    const auto view = FrameView::create({0, 0, 10, 10});
    view->setImage(RgbImage{4, 4, {1, 2, 3}});
    EXPECT_TRUE(view->image().empty());
}

}  // namespace
