#include "canvas/Canvas/CanvasPath.h"

#include "canvas/Canvas/CanvasSize.h"
#include "platform/ui/CairoPixels.h"
#include "platform/ui/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The path every canvas builds: `beginPath` on one canvas discards what another was building.
Path& m_path() {
    static Path path;
    return path;
}

bool finite(std::initializer_list<float> numbers) {
    for (const float number : numbers) {
        if (!std::isfinite(number)) return false;
    }
    return true;
}

}  // namespace

void CanvasPath::SurfaceRelease::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

void CanvasPath::ContextRelease::operator()(cairo_t* context) const { cairo_destroy(context); }

// A canvas may be given any size; its bitmap stays within the largest canvas.
std::shared_ptr<CanvasPath> CanvasPath::initWithWidth(int width, int height) {
    const CanvasSize stored = storedCanvasSize(std::max(width, 1), std::max(height, 1));
    return std::make_shared<CanvasPath>(Private{}, stored.width, stored.height);
}

CanvasPath::CanvasPath(Private, int width, int height)
    : m_width(width),
      m_height(height),
      realWidth(int(platform::ui::Image::nextPowerOfTwo(width))),
      realHeight(int(platform::ui::Image::nextPowerOfTwo(height))),
      // cairo's own buffer: native-endian premultiplied ARGB words, swizzled on upload.
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, realWidth, realHeight)),
      context_(cairo_create(surface_.get())),
      cg_(std::make_unique<GraphicsContext>(context_.get())),
      rgba_(std::size_t(realWidth) * std::size_t(realHeight) * 4, 0),
      texture_(Texture::initWithWidth(width, height, rgba_.data())) {}

CanvasPath::~CanvasPath() = default;

void CanvasPath::beginPath() { m_path().clear(); }

void CanvasPath::closePath() {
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
    if (!finite({x0, y0, x1, y1, radius}) || radius < 0) return;
    m_path().addArcTo({x0, y0}, {x1, y1}, radius);
}

void CanvasPath::arc(float x, float y, float radius, float startAngle, float endAngle, int anticlockwise) {
    if (!finite({x, y, radius}) || radius < 0) return;
    m_path().addArc({x, y}, radius, startAngle, endAngle, anticlockwise != 0);
}

void CanvasPath::rect(float x, float y, float width, float height) {
    if (!finite({x, y, width, height}) || (width == 0 && height == 0)) return;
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

void CanvasPath::fill() {
    cg_->beginPath();
    cg_->addPath(m_path());
    cg_->fillPath();
}

void CanvasPath::stroke() {
    cg_->beginPath();
    cg_->addPath(m_path());
    cg_->strokePath();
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
    cairo_surface_flush(surface_.get());
    std::memset(cairo_image_surface_get_data(surface_.get()), 0,
                std::size_t(cairo_image_surface_get_stride(surface_.get())) * std::size_t(realHeight));
    cairo_surface_mark_dirty(surface_.get());
}

const std::uint8_t* CanvasPath::pixels() {
    platform::ui::copyRgba(surface_.get(), rgba_.data());
    return rgba_.data();
}
