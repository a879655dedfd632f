/*
 * Shows an RGB picture, converted to a cairo surface on every draw, scaled to the view's width and
 * then stretched by the view's own scale about its centre. setImage and setScale store the new
 * state and call changed() so the view is drawn again.
 */
#include "platform/ui/FrameView.h"

#include "platform/ui/WidgetContent.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace platform::ui {
namespace {

// Cairo keeps 24-bit colour as one 32-bit word per pixel (x, red, green, blue).
cairo_surface_t* surfaceOf(const RgbImage& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    // Flushed before its memory is written directly, and marked dirty afterwards so cairo rereads
    // it.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x, source += 3) {
            // Example: the bytes 10, 20, 30 become the word 0x000A141E.
            row[x] = std::uint32_t(source[0]) << 16 | std::uint32_t(source[1]) << 8 | source[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

std::shared_ptr<FrameView> FrameView::create(Rect frame) { return std::make_shared<FrameView>(frame); }

FrameView::FrameView(Rect frame) : Widget(frame, makeContent(*this)) { changed(); }

void FrameView::setImage(RgbImage image) {
    // A short buffer would be read past its end.
    if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) image = {};
    image_ = std::move(image);
    changed();
}

void FrameView::setScale(double x, double y) {
    scaleX_ = x;
    scaleY_ = y;
    changed();
}

void FrameView::draw(cairo_t* cr) const {
    if (image_.empty()) return;
    const Rect box = frame();
    cairo_surface_t* surface = surfaceOf(image_);
    // One factor for both axes keeps the proportions: a 640-wide picture in a 320-wide view gives
    // 0.5. Anything below the box is cut off by the clip.
    const double fit = box.width / image_.width;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, box.width, box.height);
    cairo_clip(cr);
    // Moving to the centre, scaling, and moving back makes the view's scale stretch about the
    // centre, not about the corner.
    cairo_translate(cr, box.width / 2, box.height / 2);
    cairo_scale(cr, scaleX_, scaleY_);
    cairo_translate(cr, -box.width / 2, -box.height / 2);
    cairo_scale(cr, fit, fit);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace platform::ui
