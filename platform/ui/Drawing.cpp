/*
 * Cairo drawing helpers: colour fills, Pango text in a box, pictures from files or Images, and a
 * view's layer transform. Files decode once through GdkPixbuf into a path-keyed cache kept for the
 * life of the process. Both picture kinds go through placePicture, which works out offset and
 * scale from the content mode, clips to the box and paints inside save and restore, so the
 * caller's context comes back unchanged. applyLayerTransform instead leaves its change on the
 * context for the view's drawing that follows.
 */
#include "platform/ui/Drawing.h"

#include "platform/runtime/Log.h"

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace platform::ui {
namespace {

struct PixbufRelease {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

// Decoded images by path, so an animation does not read its frames again on every tick.
// Drawing happens on the main thread only. A file that cannot be read is remembered too.
GdkPixbuf* cachedPixbuf(const std::string& path) {
    // Entries are never removed; an unreadable file is stored as null, so later calls return null
    // without reading or logging again.
    static std::map<std::string, std::unique_ptr<GdkPixbuf, PixbufRelease>> cache;
    auto found = cache.find(path);
    if (found == cache.end()) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        if (error) {
            VTLog("Image: cannot read %s: %s", path.c_str(), error->message);
            g_error_free(error);
        }
        found = cache.emplace(path, std::unique_ptr<GdkPixbuf, PixbufRelease>(pixbuf)).first;
    }
    return found->second.get();
}

// Left, and any value not listed, comes out as left alignment.
PangoAlignment toPango(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center: return PANGO_ALIGN_CENTER;
        case TextAlignment::Right: return PANGO_ALIGN_RIGHT;
        case TextAlignment::Left: break;
    }
    return PANGO_ALIGN_LEFT;
}

}  // namespace

void setSource(cairo_t* cr, Color color) { cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a); }

void fillRect(cairo_t* cr, const Rect& rect, Color color) {
    // A fully transparent colour draws nothing and leaves the current source untouched.
    if (color.a <= 0) return;
    setSource(cr, color);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
}

namespace {

// Places a picture of the given size in the box by the content mode, then paints the source
// that setSource puts on the context (in the picture's own coordinates).
template <typename SetSource>
void placePicture(cairo_t* cr, double width, double height, const Rect& box, ContentMode mode, SetSource setSource) {
    double scaleX = 1;
    double scaleY = 1;
    double x = box.x;
    double y = box.y;
    switch (mode) {
        case ContentMode::ScaleToFill:
            // ScaleToFill stretches each axis on its own: a 100x50 picture in a 200x200 box scales
            // by 2 and 4.
            scaleX = box.width / width;
            scaleY = box.height / height;
            break;
        case ContentMode::AspectFit:
            // AspectFit takes the smaller scale and centres: 100x50 in 200x200 scales by 2, is
            // drawn 200x100, and moves down 50.
            scaleX = scaleY = std::min(box.width / width, box.height / height);
            x += (box.width - width * scaleX) / 2;
            y += (box.height - height * scaleY) / 2;
            break;
        case ContentMode::Center:
            // Center keeps scale 1; a picture larger than the box gets negative offsets and is cut
            // by the clip.
            x += (box.width - width) / 2;
            y += (box.height - height) / 2;
            break;
        case ContentMode::TopLeft:
            break;
    }
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scaleX, scaleY);
    // The source is set after translate and scale, so its pattern maps the picture's own pixels
    // onto the placed rectangle.
    setSource();
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

void drawText(cairo_t* cr, const std::string& text, const Rect& box, const TextStyle& style) {
    // Returns before any layout is made when there is nothing to show or no width to wrap in.
    if (text.empty() || box.width <= 0) return;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    // Absolute size in Pango units: size 14 becomes 14 * PANGO_SCALE.
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // Words wrap at the box width, and the last allowed line ends in an ellipsis.
    pango_layout_set_width(layout, static_cast<int>(box.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // A negative height limits the layout to that many lines.
    pango_layout_set_height(layout, style.lines > 0 ? -style.lines : -1000);
    pango_layout_set_alignment(layout, toPango(style.alignment));

    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    cairo_save(cr);
    setSource(cr, style.color);
    // Centred vertically, but never above the box: box height 40 and text 20 start at y + 10; text
    // 60 starts at y.
    cairo_move_to(cr, box.x, box.y + std::max(0.0, (box.height - height) / 2));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

bool drawImageFile(cairo_t* cr, const std::string& path, const Rect& box, ContentMode mode) {
    if (path.empty()) return false;
    GdkPixbuf* pixbuf = cachedPixbuf(path);
    // An unreadable file, remembered as null, gives false so the caller can draw something else.
    if (!pixbuf) return false;
    placePicture(cr, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), box, mode,
                 [&] { gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0); });
    return true;
}

bool drawImage(cairo_t* cr, const Image& image, const Rect& box, ContentMode mode) {
    if (image.empty()) return false;
    // The surface wraps the Image's words without a copy, with a stride of width * 4 bytes, and is
    // destroyed before returning, after the paint has used it.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.width() * 4);
    placePicture(cr, image.width(), image.height(), box, mode, [&] {
        cairo_set_source_surface(cr, surface, 0, 0);
        // Stretched edges keep their own colour instead of fading into nothing.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    });
    cairo_surface_destroy(surface);
    return true;
}

bool applyLayerTransform(cairo_t* cr, const View& view) {
    const Transform3D& transform = view.transform3D();
    // An identity transform needs no change, and the view is drawable.
    if (transform.isIdentity()) return true;
    const double width = view.frame().width;
    const double height = view.frame().height;
    // The 3D transform is reduced to a 2D affine fitted to the view's size.
    const Affine fit = transform.affineFit(width, height);
    // Edge on: nothing to see, and a singular matrix would break the context for everyone.
    if (std::abs(fit.a * fit.d - fit.b * fit.c) < 1e-9) return false;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, fit.a, fit.b, fit.c, fit.d, fit.tx, fit.ty);
    // Translating to the centre and back makes the transform pivot on the view's middle: a 100x50
    // view turns about (50, 25).
    cairo_translate(cr, width / 2, height / 2);
    cairo_transform(cr, &matrix);
    cairo_translate(cr, -width / 2, -height / 2);
    return true;
}

}  // namespace platform::ui
