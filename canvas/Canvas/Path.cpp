#include "canvas/Canvas/Path.h"

#include <algorithm>
#include <cmath>

namespace {

FloatPoint operator+(FloatPoint a, FloatPoint b) { return {a.x + b.x, a.y + b.y}; }
FloatPoint operator-(FloatPoint a, FloatPoint b) { return {a.x - b.x, a.y - b.y}; }
FloatPoint operator*(FloatPoint a, float factor) { return {a.x * factor, a.y * factor}; }
float length(FloatPoint a) { return std::hypot(a.x, a.y); }
float cross(FloatPoint a, FloatPoint b) { return a.x * b.y - a.y * b.x; }

// Where an arc begins or ends on its circle.
FloatPoint onCircle(FloatPoint centre, float radius, float angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

}  // namespace

void Path::add(const Segment& segment, FloatPoint end) {
    segments_.push_back(segment);
    current_ = end;
}

void Path::moveTo(FloatPoint point) {
    add({Kind::Move, {point}}, point);
    subpathStart_ = point;
}

void Path::addLineTo(FloatPoint point) { add({Kind::Line, {point}}, point); }

void Path::addQuadCurveTo(FloatPoint control, FloatPoint end) {
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    constexpr float twoThirds = 2.0f / 3.0f;
    addBezierCurveTo(current_ + (control - current_) * twoThirds, end + (control - end) * twoThirds, end);
}

void Path::addBezierCurveTo(FloatPoint control1, FloatPoint control2, FloatPoint end) {
    add({Kind::Cubic, {control1, control2, end}}, end);
}

void Path::addArcTo(FloatPoint corner, FloatPoint end, float radius) {
    if (!hasCurrentPoint()) {
        moveTo(corner);
        return;
    }
    const FloatPoint in = corner - current_;
    const FloatPoint out = end - corner;
    const float inLength = length(in);
    const float outLength = length(out);
    const float turn = cross(in, out);
    // Coincident points, a straight line or no radius: the corner is reached by a line.
    if (radius == 0 || inLength == 0 || outLength == 0 || turn == 0) {
        addLineTo(corner);
        return;
    }
    // The angle between the two lines at the corner decides how far from it the arc touches them.
    const float cosine = -(in.x * out.x + in.y * out.y) / (inLength * outLength);
    const float halfAngle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) / 2;
    const float tangentDistance = radius / std::tan(halfAngle);
    const FloatPoint inTangent = corner - in * (tangentDistance / inLength);
    const FloatPoint outTangent = corner + out * (tangentDistance / outLength);
    // The centre lies at the radius from the first tangent point, on the inside of the turn.
    const FloatPoint inward = turn > 0 ? FloatPoint{-in.y, in.x} : FloatPoint{in.y, -in.x};
    const FloatPoint centre = inTangent + inward * (radius / inLength);
    const float startAngle = std::atan2(inTangent.y - centre.y, inTangent.x - centre.x);
    const float endAngle = std::atan2(outTangent.y - centre.y, outTangent.x - centre.x);
    addLineTo(inTangent);
    addArc(centre, radius, startAngle, endAngle, turn < 0);
}

void Path::addArc(FloatPoint centre, float radius, float startAngle, float endAngle, bool anticlockwise) {
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
    Segment arc{Kind::Arc, {centre}};
    arc.radius = radius;
    arc.startAngle = startAngle;
    arc.endAngle = endAngle;
    arc.anticlockwise = anticlockwise;
    if (!hasCurrentPoint()) subpathStart_ = onCircle(centre, radius, startAngle);
    add(arc, onCircle(centre, radius, endAngle));
}

void Path::addRect(const FloatRect& rect) {
    moveTo({rect.x, rect.y});
    addLineTo({rect.x + rect.width, rect.y});
    addLineTo({rect.x + rect.width, rect.y + rect.height});
    addLineTo({rect.x, rect.y + rect.height});
    closeSubpath();
}

void Path::closeSubpath() { add(Segment{Kind::Close}, subpathStart_); }

void Path::clear() {
    segments_.clear();
    current_ = {};
    subpathStart_ = {};
}
