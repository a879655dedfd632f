/*
 * Draws a view tree into a cairo image surface from the views' own state. drawnSurface sizes the
 * surface to the root's frame and moves the root's origin to the corner. drawView then recurses,
 * drawing each view inside its own clip and group and painting that group with the view's alpha.
 * The two public functions share that surface, turn it into an image or a PNG file, and destroy
 * it.
 */
#include "platform/web/Snapshot.h"

#include "platform/runtime/Log.h"
#include "platform/ui/CairoPixels.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/Widgets.h"
#include "platform/web/WebView.h"

#include <cairo.h>

#include <cmath>

namespace platform::ui {
namespace {

void drawWebViewPlaceholder(cairo_t* cr, const WebView& webView) {
    const Rect box{0, 0, webView.frame().width, webView.frame().height};
    fillRect(cr, box, {0.92, 0.94, 0.97, 0.5});
    drawText(cr, "web view: " + webView.currentURL(), box, {12, false, {0.2, 0.2, 0.4, 1}, TextAlignment::Center, 0});
}

void drawView(cairo_t* cr, const View& view) {
    // A hidden or fully clear view is skipped together with all its subviews.
    if (view.isHidden() || view.alpha() <= 0) return;
    const Rect frame = view.frame();
    cairo_save(cr);
    cairo_translate(cr, frame.x, frame.y);
    cairo_rectangle(cr, 0, 0, frame.width, frame.height);
    cairo_clip(cr);
    // Grouped, so that the alpha fades the view and its subviews as one layer: at 0.5, an opaque
    // child does not let the parent's background show through it.
    cairo_push_group(cr);
    fillRect(cr, {0, 0, frame.width, frame.height}, view.backgroundColor());
    if (const auto* widget = dynamic_cast<const Widget*>(&view)) widget->draw(cr);
    if (const auto* webView = dynamic_cast<const WebView*>(&view)) drawWebViewPlaceholder(cr, *webView);
    if (const auto* scroller = dynamic_cast<const ScrollView*>(&view)) {
        // Only the subviews move, since the background and the widget are already drawn: with an
        // offset y of 100, a subview at y 150 shows at 50.
        cairo_translate(cr, -scroller->contentOffset().x, -scroller->contentOffset().y);
    }
    for (const auto& subview : view.subviews()) drawView(cr, *subview);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, view.alpha());
    cairo_restore(cr);
}

// The view and its visible subviews on a surface of the view's size; the caller destroys it.
cairo_surface_t* drawnSurface(const View& view) {
    // Rounded and at least one pixel, so a frame 10.6 wide gives 11 and a zero frame still gets a
    // surface.
    const int width = std::max(1, static_cast<int>(std::lround(view.frame().width)));
    const int height = std::max(1, static_cast<int>(std::lround(view.frame().height)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // drawView moves by each frame's origin, the root's too: a root at (20, 30) thus lands at (0,
    // 0).
    cairo_translate(cr, -view.frame().x, -view.frame().y);
    drawView(cr, view);
    cairo_destroy(cr);
    return surface;
}

}  // namespace

Image renderToImage(const View& view) {
    cairo_surface_t* surface = drawnSurface(view);
    Image picture = imageOfSurface(surface);
    cairo_surface_destroy(surface);
    return picture;
}

bool renderToPNG(const View& view, const std::string& path) {
    cairo_surface_t* surface = drawnSurface(view);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        VTLog("Snapshot: cannot write %s: %s", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace platform::ui
