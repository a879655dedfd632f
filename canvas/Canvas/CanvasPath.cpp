/*
 * Rasterises canvas paths with cairo into one ARGB surface per canvas, sized to powers of two, and
 * hands the touched rows to a GL texture. Every canvas builds into the same static Path, and the
 * builders drop any call with a non-finite number. fill and stroke first weigh the path's
 * rasteriser work, then rebuild the cairo path from the shared Path and paint it, widening drawn_
 * by the pixels painted. moveIntoTexture and clear read drawn_ to know which rows hold drawing,
 * and both empty it afterwards.
 */
#include "canvas/Canvas/CanvasPath.h"

#include "canvas/Canvas/CanvasSize.h"
#include "platform/runtime/Log.h"
#include "platform/ui/CairoPixels.h"
#include "platform/ui/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

using platform::ui::PixelRect;

namespace {

// The path every canvas builds: `beginPath` on one canvas discards what another was building.
Path& m_path() {
    // A function-local static: it is made on first use and outlives every canvas.
    static Path path;
    return path;
}

// Any NaN or infinity makes the calling builder do nothing, so the path stays as it was.
bool finite(std::initializer_list<float> numbers) {
    for (const float number : numbers) {
        if (!std::isfinite(number)) return false;
    }
    return true;
}

bool isEmpty(const PixelRect& rect) { return rect.width <= 0 || rect.height <= 0; }

// An empty side gives the other side unchanged; otherwise the result is the bounding box, so
// {0,0,2,2} with {5,5,1,1} gives {0,0,6,6}.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    const int x = std::min(a.x, b.x);
    const int y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

// The whole pixels of a surface of the size that the box touches, with one more around it for
// the pixels its edges partly cover.
PixelRect pixelsOf(const PathWork::Box& box, int width, int height) {
    if (box.empty()) return {};
    // fmin and fmax pass over a coordinate that is not a number.
    const auto within = [](double value, int limit) { return int(std::fmax(0.0, std::fmin(value, double(limit)))); };
    // On a surface 8 wide, a box from 3.4 to 7.2 gives floor 3 - 1 = 2 and ceil 8 + 1 = 9, which
    // clamps to 8: x 2, width 6.
    const int x0 = within(std::floor(box.x0) - 1, width);
    const int y0 = within(std::floor(box.y0) - 1, height);
    return {x0, y0, within(std::ceil(box.x1) + 1, width) - x0, within(std::ceil(box.y1) + 1, height) - y0};
}

}  // namespace

void CanvasPath::SurfaceRelease::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

void CanvasPath::ContextRelease::operator()(cairo_t* context) const { cairo_destroy(context); }

// A canvas may be given any size; its bitmap stays within the largest canvas.
std::shared_ptr<CanvasPath> CanvasPath::initWithWidth(int width, int height) {
    // Zero or negative sizes become 1 before the stored size is worked out.
    const CanvasSize stored = storedCanvasSize(std::max(width, 1), std::max(height, 1));
    return std::make_shared<CanvasPath>(Private{}, stored.width, stored.height);
}

CanvasPath::CanvasPath(Private, int width, int height)
    : m_width(width),
      m_height(height),
      realWidth(int(platform::ui::Image::nextPowerOfTwo(width))),
      realHeight(int(platform::ui::Image::nextPowerOfTwo(height))),
      // cairo's own buffer: native-endian premultiplied ARGB words, swizzled on upload. Its pages
      // are touched only where paths draw.
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, realWidth, realHeight)),
      context_(cairo_create(surface_.get())),
      cg_(std::make_unique<GraphicsContext>(context_.get())) {}

CanvasPath::~CanvasPath() = default;

void CanvasPath::beginPath() { m_path().clear(); }

void CanvasPath::closePath() {
    // With no current point there is no subpath to close, so the call does nothing.
    if (m_path().hasCurrentPoint()) m_path().closeSubpath();
}

void CanvasPath::moveTo(float x, float y) {
    if (finite({x, y})) m_path().moveTo({x, y});
}

void CanvasPath::lineTo(float x, float y) {
    if (!finite({x, y})) return;
    if (m_path().hasCurrentPoint()) {
        m_path().addLineTo({x, y});
    } else {
        // A line with no current point only starts a subpath at its end; the curve builders below
        // do the same and drop their control points.
        m_path().moveTo({x, y});
    }
}

void CanvasPath::quadraticCurveTo(float cpx, float cpy, float x, float y) {
    if (!finite({cpx, cpy, x, y})) return;
    if (m_path().hasCurrentPoint()) {
        m_path().addQuadCurveTo({cpx, cpy}, {x, y});
    } else {
        m_path().moveTo({x, y});
    }
}

void CanvasPath::bezierCurveTo(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    if (!finite({cp1x, cp1y, cp2x, cp2y, x, y})) return;
    if (m_path().hasCurrentPoint()) {
        m_path().addBezierCurveTo({cp1x, cp1y}, {cp2x, cp2y}, {x, y});
    } else {
        m_path().moveTo({x, y});
    }
}

void CanvasPath::arcTo(float x0, float y0, float x1, float y1, float radius) {
    // A negative radius is dropped, like a non-finite number.
    if (!finite({x0, y0, x1, y1, radius}) || radius < 0) return;
    m_path().addArcTo({x0, y0}, {x1, y1}, radius);
}

void CanvasPath::arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) {
    if (!finite({x, y, radius}) || radius < 0) return;
    m_path().addArc({x, y}, radius, startAngle, endAngle, anticlockwise != 0);
}

void CanvasPath::rect(float x, float y, float width, float height) {
    if (!finite({x, y, width, height}) || (width == 0 && height == 0)) return;
    // A negative size flips the rectangle onto its other side: rect(10, 0, -4, 2) adds x 6, width
    // 4.
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    m_path().addRect({x, y, width, height});
}

void CanvasPath::fill() { paint(cg_->fillWork(m_path()), &GraphicsContext::fillPath); }

void CanvasPath::stroke() { paint(cg_->strokeWork(m_path()), &GraphicsContext::strokePath); }

void CanvasPath::paint(const PathWork& work, void (GraphicsContext::*operation)()) {
    // The negated comparison also refuses a NaN total. The log line appears only when firstReport
    // allows it for a costly refusal.
    if (!(work.total() <= kMaxWork)) {
        if (m_path().firstReport(Path::Refusal::Costly)) {
            platform::logError("Canvas: a path that would take the rasteriser %.3g pieces and rows (at most %.3g) is "
                               "not drawn",
                               work.total(), kMaxWork);
        }
        return;
    }
    // The cairo path is rebuilt from the shared Path on each paint, so a fill followed by a stroke
    // draw the same shape.
    cg_->beginPath();
    cg_->addPath(m_path());
    (cg_.get()->*operation)();
    // The painted pixels are counted from the work bounds and not from the cairo path.
    drawn_ = unite(drawn_, pixelsOf(work.bounds, realWidth, realHeight));
}

void CanvasPath::scale(float sx, float sy) {
    if (finite({sx, sy})) cg_->scale({sx, sy});
}

void CanvasPath::rotate(float radians) {
    if (finite({radians})) cg_->rotate(radians);
}

void CanvasPath::translate(float tx, float ty) {
    if (finite({tx, ty})) cg_->translate(tx, ty);
}

void CanvasPath::save() {
    cg_->save();
    ++cgStateCounter;
}

void CanvasPath::restore() {
    // A restore with no matching save is dropped, so cairo's state stack never pops below where
    // this canvas began.
    if (cgStateCounter <= 0) return;
    cg_->restore();
    --cgStateCounter;
}

void CanvasPath::setStrokeColor(float r, float g, float b, float a) { cg_->setStrokeColor({r, g, b, a}); }

void CanvasPath::setFillColor(float r, float g, float b, float a) { cg_->setFillColor({r, g, b, a}); }

void CanvasPath::setLineWidth(float width) {
    if (finite({width})) cg_->setLineWidth(width);
}

void CanvasPath::clear() {
    // Only the rows that drawn_ spans are zeroed, and each across the whole stride.
    clearRows(drawn_.y, drawn_.height);
    drawn_ = {};
}

void CanvasPath::clearRows(int first, int count) {
    if (count <= 0) return;
    // cairo wants a flush before its buffer is written directly, and mark_dirty after, so that its
    // cached view of the surface stays right.
    cairo_surface_flush(surface_.get());
    const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface_.get()));
    std::memset(cairo_image_surface_get_data(surface_.get()) + std::size_t(first) * stride, 0,
                stride * std::size_t(count));
    cairo_surface_mark_dirty(surface_.get());
}

const std::uint8_t* CanvasPath::pixels() {
    // The whole surface is copied each time; the pointer stays valid until the next call resizes
    // rgba_.
    rgba_.resize(std::size_t(realWidth) * std::size_t(realHeight) * 4);
    platform::ui::copyRgba(surface_.get(), rgba_.data());
    return rgba_.data();
}

const std::shared_ptr<Texture>& CanvasPath::textureFor(int rowCount) {
    // The texture is remade only when it has too few rows, so it may be taller than rowCount.
    if (!texture_ || texture_->realHeight() < rowCount) texture_ = Texture::initWithWidth(realWidth, rowCount);
    return texture_;
}

// The rows are turned into GL's byte order where they lie (ARGB32 rows are packed: realWidth
// words each) and go up in one piece; they are cleared after.
void CanvasPath::moveIntoTexture(int firstRow, int rowCount) {
    if (rowCount <= 0) return;
    cairo_surface_flush(surface_.get());
    std::uint8_t* rows = cairo_image_surface_get_data(surface_.get()) +
                         std::size_t(firstRow) * std::size_t(cairo_image_surface_get_stride(surface_.get()));
    // The rows are converted where they lie, which leaves them unfit as cairo pixels; the clear
    // below restores them to zero. drawn_ is emptied whatever rows were moved.
    platform::ui::copyRgba(surface_.get(), rows, firstRow, rowCount);
    platform::gl::api().texSubImage2D(platform::gl::kTexture2D, 0, 0, realWidth, rowCount, rows);
    clearRows(firstRow, rowCount);
    drawn_ = {};
}
