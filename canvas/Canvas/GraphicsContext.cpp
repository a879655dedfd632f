/*
 * Turns path segments into cairo calls and wraps fill, stroke and the transform so that a
 * degenerate scale never reaches cairo. addPath replays segments after beginPath has cleared
 * cairo's path. fillPath and strokePath set the stored colour as the source and let cairo draw and
 * consume the path. The work estimates read the current matrix, target height and tolerance from
 * cairo, so they match what a fill or stroke would cost at that moment. save pushes the matrix and
 * the collapsed flag on a stack of its own, and restore pops it.
 */
#include "canvas/Canvas/GraphicsContext.h"

#include <cairo.h>

#include <cmath>

namespace {

// Reorders cairo's matrix into the array layout that PathWork and Transform use.
std::array<double, 6> matrixOf(cairo_t* context) {
    cairo_matrix_t m;
    cairo_get_matrix(context, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// cairo draws an arc in pieces whose number grows with its radius on the device, and each piece
// in steps that grow with its size: beyond the rasteriser's reach an arc is its chord, which
// costs two lines and is all of it that could be told apart from a straight line there.
void addArc(cairo_t* context, const Path::Segment& arc) {
    const double x = arc.points[0].x;
    const double y = arc.points[0].y;
    // Written as a negated less-or-equal so that a NaN or infinite stretch also takes the chord
    // branch; the chord first draws a line to the arc's start point, as cairo's arc would.
    if (!(PathWork::stretch(matrixOf(context)) * arc.radius <= Path::kFarthest)) {
        cairo_line_to(context, x + arc.radius * std::cos(arc.startAngle), y + arc.radius * std::sin(arc.startAngle));
        cairo_line_to(context, x + arc.radius * std::cos(arc.endAngle), y + arc.radius * std::sin(arc.endAngle));
    } else if (arc.anticlockwise) {
        cairo_arc_negative(context, x, y, arc.radius, arc.startAngle, arc.endAngle);
    } else {
        cairo_arc(context, x, y, arc.radius, arc.startAngle, arc.endAngle);
    }
}

}  // namespace

GraphicsContext::GraphicsContext(cairo_t* context) : context_(context) {
    // The defaults of a fresh drawing context on the phone: opaque black, line width 1, non-zero
    // winding.
    cairo_set_line_width(context_, 1);
    cairo_set_fill_rule(context_, CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::beginPath() { cairo_new_path(context_); }

void GraphicsContext::addPath(const Path& path) {
    for (const Path::Segment& segment : path.segments()) {
        const FloatPoint* p = segment.points;
        switch (segment.kind) {
        case Path::Kind::Move:
            cairo_move_to(context_, p[0].x, p[0].y);
            break;
        case Path::Kind::Line:
            cairo_line_to(context_, p[0].x, p[0].y);
            break;
        case Path::Kind::Cubic:
            cairo_curve_to(context_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case Path::Kind::Arc:
            addArc(context_, segment);
            break;
        case Path::Kind::Close:
            cairo_close_path(context_);
            break;
        }
    }
}

void GraphicsContext::paint(const platform::ui::Color& color, void (*operation)(cairo_t*)) {
    // A collapsed drawing still drops the path, leaving cairo's path empty as a real fill or
    // stroke would.
    if (collapsed_) {
        cairo_new_path(context_);
        return;
    }
    cairo_set_source_rgba(context_, color.r, color.g, color.b, color.a);
    operation(context_);
}

void GraphicsContext::fillPath() { paint(fill_, cairo_fill); }

void GraphicsContext::strokePath() { paint(stroke_, cairo_stroke); }

PathWork::Surface GraphicsContext::surface() const {
    return {matrixOf(context_), double(cairo_image_surface_get_height(cairo_get_target(context_))),
            cairo_get_tolerance(context_)};
}

PathWork GraphicsContext::fillWork(const Path& path) const { return PathWork::fill(path, surface()); }

PathWork GraphicsContext::strokeWork(const Path& path) const {
    return PathWork::stroke(path, surface(), cairo_get_line_width(context_));
}

void GraphicsContext::scale(FloatSize size) {
    cairo_matrix_t matrix;
    cairo_get_matrix(context_, &matrix);
    cairo_matrix_scale(&matrix, size.width, size.height);
    cairo_matrix_t inverse = matrix;
    // A copy is inverted to test the scaled matrix before it is set. A singular matrix (a zero
    // factor, e.g. scale(0, 1)) would put cairo into its error state, so it is kept out and the
    // drawing is marked collapsed instead.
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        collapsed_ = true;
        return;
    }
    cairo_set_matrix(context_, &matrix);
}

void GraphicsContext::rotate(float radians) { cairo_rotate(context_, radians); }

void GraphicsContext::translate(float x, float y) { cairo_translate(context_, x, y); }

// Only the matrix and the collapsed flag are pushed; cairo's own save is not used, so the line
// width and the source are left out.
void GraphicsContext::save() { saved_.push_back({matrixOf(context_), collapsed_}); }

void GraphicsContext::restore() {
    // An unmatched restore does nothing and leaves the matrix and the collapsed flag as they are.
    if (saved_.empty()) return;
    const Transform& saved = saved_.back();
    const auto& [xx, yx, xy, yy, x0, y0] = saved.matrix;
    const cairo_matrix_t m{xx, yx, xy, yy, x0, y0};
    cairo_set_matrix(context_, &m);
    collapsed_ = saved.collapsed;
    saved_.pop_back();
}

void GraphicsContext::setLineWidth(float width) { cairo_set_line_width(context_, width); }
