#include "canvas/Canvas/Path.h"

#include "platform/runtime/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

FloatPoint operator+(FloatPoint a, FloatPoint b) { return {a.x + b.x, a.y + b.y}; }
FloatPoint operator-(FloatPoint a, FloatPoint b) { return {a.x - b.x, a.y - b.y}; }
FloatPoint operator*(FloatPoint a, float factor) { return {a.x * factor, a.y * factor}; }
float length(FloatPoint a) { return std::hypot(a.x, a.y); }
float cross(FloatPoint a, FloatPoint b) { return a.x * b.y - a.y * b.x; }

constexpr double kTurn = 2 * std::numbers::pi;

// Where an arc begins or ends on its circle.
FloatPoint onCircle(FloatPoint centre, float radius, double angle) {
    return {centre.x + radius * float(std::cos(angle)), centre.y + radius * float(std::sin(angle))};
}

// How far an arc turns in its own direction: one turn at most, so no angle costs more to draw
// than a circle.
double sweepOf(double startAngle, double endAngle, bool anticlockwise) {
    const double forward = anticlockwise ? startAngle - endAngle : endAngle - startAngle;
    if (forward >= kTurn) return kTurn;
    const double within = std::fmod(forward, kTurn);
    return within < 0 ? within + kTurn : within;
}

}  // namespace

bool Path::firstReport(Refusal refusal) {
    const auto bit = std::uint8_t(refusal);
    if (reported_ & bit) return false;
    reported_ |= bit;
    return true;
}

bool Path::hasRoomFor(std::size_t count) {
    if (segments_.size() + count <= kMaxSegments) return true;
    if (firstReport(Refusal::Full)) {
        platform::logError("Canvas: a path holds at most %zu segments; it takes no more until the next beginPath",
                           kMaxSegments);
    }
    return false;
}

void Path::add(const Segment& segment, FloatPoint end) {
    segments_.push_back(segment);
    current_ = end;
}

void Path::moveTo(FloatPoint point) {
    if (!hasRoomFor(1)) return;
    add({Kind::Move, {point}}, point);
    subpathStart_ = point;
}

void Path::addLineTo(FloatPoint point) {
    if (hasRoomFor(1)) add({Kind::Line, {point}}, point);
}

void Path::addQuadCurveTo(FloatPoint control, FloatPoint end) {
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    constexpr float twoThirds = 2.0f / 3.0f;
    addBezierCurveTo(current_ + (control - current_) * twoThirds, end + (control - end) * twoThirds, end);
}

void Path::addBezierCurveTo(FloatPoint control1, FloatPoint control2, FloatPoint end) {
    if (!hasRoomFor(1)) return;
    add({Kind::Cubic, {control1, control2, end}}, end);
}

void Path::addArcTo(FloatPoint corner, FloatPoint end, float radius) {
    if (!hasCurrentPoint()) {
        moveTo(corner);
        return;
    }
    if (!hasRoomFor(2)) return;
    const FloatPoint in = corner - current_;
    const FloatPoint out = end - corner;
    const float inLength = length(in);
    const float outLength = length(out);
    const float turn = cross(in, out);
    // Coincident points, a straight line, no radius or one so large that no canvas could show
    // its curve: the corner is reached by a line.
    if (radius == 0 || radius > kFarthest || inLength == 0 || outLength == 0 || turn == 0) {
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
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !hasRoomFor(1)) return;
    const double sweep = sweepOf(startAngle, endAngle, anticlockwise);
    Segment arc{Kind::Arc, {centre}};
    arc.radius = radius;
    // Within a turn of zero, so that a full turn from a start angle as large as 1e30 still adds up
    // to a different end angle.
    arc.startAngle = std::remainder(double(startAngle), kTurn);
    arc.endAngle = anticlockwise ? arc.startAngle - sweep : arc.startAngle + sweep;
    arc.anticlockwise = anticlockwise;
    if (!hasCurrentPoint()) subpathStart_ = onCircle(centre, radius, arc.startAngle);
    add(arc, onCircle(centre, radius, arc.endAngle));
}

void Path::addRect(const FloatRect& rect) {
    if (!hasRoomFor(5)) return;
    moveTo({rect.x, rect.y});
    addLineTo({rect.x + rect.width, rect.y});
    addLineTo({rect.x + rect.width, rect.y + rect.height});
    addLineTo({rect.x, rect.y + rect.height});
    closeSubpath();
}

void Path::closeSubpath() {
    if (hasRoomFor(1)) add(Segment{Kind::Close}, subpathStart_);
}

void Path::clear() {
    segments_.clear();
    reported_ = 0;
    current_ = {};
    subpathStart_ = {};
}
