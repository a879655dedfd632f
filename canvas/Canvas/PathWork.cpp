#include "canvas/Canvas/PathWork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

struct Point {
    double x;
    double y;
};

// cairo keeps coordinates in 24.8 fixed point: past this they wrap round, and a curve reaching
// there may become any curve within cairo's range.
constexpr double kReach = Path::kFarthest;
// How far the points of a curve within cairo's range bend at most (their second difference).
constexpr double kWrappedBend = 8 * kReach;
// How far the rounding of cairo's halving may move a control point, in pixels.
constexpr double kRounding = 1.0 / 32;
// cairo's miter limit by default: a join's corner reaches at most this many half line widths.
constexpr double kMiterLimit = 10;

bool beyondReach(std::initializer_list<Point> points) {
    return std::any_of(points.begin(), points.end(),
                       [](Point p) { return !(std::fabs(p.x) <= kReach && std::fabs(p.y) <= kReach); });
}

// cairo halves a curve until the control points of each half lie within the tolerance of its
// chord; each halving quarters how far they bend (their second difference), so the pieces are
// at most two to the number of quarterings that bring the bend within the tolerance.
double flattenedPieces(double bend, double tolerance) {
    if (!std::isfinite(bend)) return std::numeric_limits<double>::infinity();
    // cairo halves in 24.8 fixed point, whose rounding adds to how far the halves seem to bend.
    const double threshold = tolerance - kRounding;
    double pieces = 1;
    for (; bend > threshold; bend /= 4) pieces *= 2;
    return pieces;
}

// How far a cubic for an arc of the angle on a unit circle strays from the circle (cairo's
// measure).
double arcError(double angle) {
    return 2.0 / 27.0 * std::pow(std::sin(angle / 4), 6) / std::pow(std::cos(angle / 4), 2);
}

// The cubics cairo draws an arc of the sweep (at most a turn) and radius with: halves of at most
// a half turn, each in equal parts of pi / i for the least i that keeps the error within the
// tolerance (at most 999 of them).
double arcSplines(double sweep, double radius, double tolerance) {
    const double error = tolerance / radius;
    // The least i, found from the error's leading term, then stepped to exactly.
    int i = std::clamp(int(std::numbers::pi / 4 * std::pow(2 / (27 * error), 1.0 / 6)) - 2, 1, 999);
    while (i > 1 && arcError(std::numbers::pi / (i - 1)) < error) --i;
    while (i < 999 && !(arcError(std::numbers::pi / i) < error)) ++i;
    const double halves = sweep > std::numbers::pi ? 2 : 1;
    return halves * std::max(1.0, std::ceil(sweep / halves / (std::numbers::pi / i)));
}

// How far the control points of a cubic for an arc of the angle on a unit circle bend.
double unitArcBend(double angle) {
    const double handle = 4.0 / 3.0 * std::tan(angle / 4);
    const Point p0{1, 0};
    const Point p1{1, handle};
    const Point p2{std::cos(angle) + handle * std::sin(angle), std::sin(angle) - handle * std::cos(angle)};
    return std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
}

// Goes through a path as cairo does, on the surface, counting what each segment becomes.
class Counter {
public:
    Counter(const PathWork::Surface& surface, bool closesSubpaths)
        : surface_(surface), closesSubpaths_(closesSubpaths) {}

    void count(const Path& path) {
        for (const Path::Segment& segment : path.segments()) {
            const FloatPoint* p = segment.points;
            switch (segment.kind) {
            case Path::Kind::Move:
                endSubpath();
                current_ = start_ = device(p[0]);
                hasCurrent_ = true;
                break;
            case Path::Kind::Line:
                lineTo(device(p[0]));
                break;
            case Path::Kind::Cubic:
                cubicTo(device(p[0]), device(p[1]), device(p[2]));
                break;
            case Path::Kind::Arc:
                arc(segment);
                break;
            case Path::Kind::Close:
                // A closed subpath joins its ends; what follows starts another one there.
                lineTo(start_);
                ++closes;
                ++subpaths;
                break;
            }
        }
        endSubpath();
    }

    PathWork work;
    double segments = 0;  // each may join the one before it
    double closes = 0;    // each joins a subpath's last segment to its first
    double subpaths = 0;  // each may have two ends
    double curves = 0;    // cubics, as cairo draws them
    double turns = 0;     // how far their tangents turn at most, in whole turns

private:
    Point device(FloatPoint p) const {
        const auto& [xx, yx, xy, yy, x0, y0] = surface_.matrix;
        return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0};
    }

    // The rows of [a, b] within the surface.
    double rowsBetween(double a, double b) const {
        return std::max(0.0, std::min(std::max(a, b), surface_.height) - std::max(std::min(a, b), 0.0));
    }

    void endSubpath() {
        if (!hasCurrent_) return;
        if (closesSubpaths_) addLine(current_, start_);
        ++subpaths;
        hasCurrent_ = false;
    }

    void addLine(Point a, Point b) {
        work.pieces += 1;
        work.rows += rowsBetween(a.y, b.y);
        work.bounds.add(a.x, a.y);
        work.bounds.add(b.x, b.y);
    }

    void lineTo(Point p) {
        ++segments;
        addLine(current_, p);
        current_ = p;
    }

    void cubicTo(Point b, Point c, Point d) {
        ++segments;
        addCubic(current_, b, c, d);
        current_ = d;
    }

    void addCubic(Point a, Point b, Point c, Point d) {
        const bool wraps = beyondReach({a, b, c, d});
        const double bend = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                                     std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
        work.pieces += flattenedPieces(wraps ? std::max(bend, kWrappedBend) : bend, surface_.tolerance);
        // No more rows than its control points rise and fall through.
        const double travel = std::fabs(b.y - a.y) + std::fabs(c.y - b.y) + std::fabs(d.y - c.y);
        addCurveRows(std::min({a.y, b.y, c.y, d.y}), std::max({a.y, b.y, c.y, d.y}), travel, wraps);
        for (const Point p : {a, b, c, d}) work.bounds.add(p.x, p.y);
        curves += 1;
        // A cubic's tangent turns round once at most.
        turns += 1;
    }

    // A curve rises and falls at most three times: its pieces cross the surface's rows at most
    // three times over. One that wraps round in cairo may lie anywhere.
    void addCurveRows(double top, double bottom, double travel, bool wraps) {
        if (wraps) {
            work.rows += 3 * surface_.height;
        } else if (rowsBetween(top, bottom) > 0) {
            work.rows += std::min(travel, 3 * surface_.height);
        }
    }

    // As GraphicsContext draws it: a line to its start, then its chord beyond the rasteriser's
    // reach, else cairo's curves for it: as many as keep each within the tolerance of the
    // circle, all alike.
    void arc(const Path::Segment& arc) {
        const FloatPoint centre = arc.points[0];
        const auto onArc = [&](double angle) {
            return FloatPoint{float(centre.x + arc.radius * std::cos(angle)),
                              float(centre.y + arc.radius * std::sin(angle))};
        };
        const Point from = device(onArc(arc.startAngle));
        if (hasCurrent_) {
            lineTo(from);
        } else {
            current_ = start_ = from;
            hasCurrent_ = true;
        }
        const double radius = PathWork::stretch(surface_.matrix) * arc.radius;
        if (!(radius <= Path::kFarthest)) {
            lineTo(device(onArc(arc.endAngle)));
            return;
        }
        ++segments;
        const double sweep = std::fabs(arc.endAngle - arc.startAngle);
        const double splines = arcSplines(sweep, radius, surface_.tolerance);
        const Point middle = device(centre);
        const bool wraps = beyondReach({{middle.x - radius, middle.y - radius}, {middle.x + radius, middle.y + radius}});
        const double bend = radius * unitArcBend(sweep / splines);
        work.pieces += splines * flattenedPieces(wraps ? std::max(bend, kWrappedBend) : bend, surface_.tolerance);
        addCurveRows(middle.y - radius, middle.y + radius, 4 * radius, wraps);
        work.bounds.add(middle.x - radius, middle.y - radius);
        work.bounds.add(middle.x + radius, middle.y + radius);
        curves += splines;
        turns += sweep / (2 * std::numbers::pi);
        current_ = device(onArc(arc.endAngle));
    }

    const PathWork::Surface& surface_;
    const bool closesSubpaths_;
    bool hasCurrent_ = false;
    Point current_{0, 0};
    Point start_{0, 0};
};

// cairo's pen for round parts of a stroke: as many corners as keep a circle of the half line
// width within the tolerance (cairo makes it only for paths with curves).
double penVertices(double halfWidth, double tolerance) {
    if (tolerance >= 4 * halfWidth) return 1;
    if (tolerance >= halfWidth) return 4;
    const double divisor = std::acos(1 - tolerance / halfWidth);
    if (divisor == 0) return 4;
    return std::max(4.0, std::ceil(2 * std::numbers::pi / divisor) + 1);
}

}  // namespace

void PathWork::Box::add(double x, double y) {
    if (empty()) {
        x0 = x1 = x;
        y0 = y1 = y;
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

double PathWork::stretch(const std::array<double, 6>& m) {
    const auto& [xx, yx, xy, yy, x0, y0] = m;
    const double sum = xx * xx + xy * xy + yx * yx + yy * yy;
    const double difference = std::hypot(xx * xx + xy * xy - yx * yx - yy * yy, 2 * (xx * yx + xy * yy));
    return std::sqrt((sum + difference) / 2);
}

PathWork PathWork::fill(const Path& path, const Surface& surface) {
    Counter counter(surface, true);
    counter.count(path);
    return counter.work;
}

// Each piece becomes the two edges of its sides; each join and each end adds edges as long as
// the line is wide (a miter's corner as long as the miter limit lets it be); with curves, cairo
// rounds their sharp turns with its pen, at most once round it for each curve.
PathWork PathWork::stroke(const Path& path, const Surface& surface, double lineWidth) {
    Counter counter(surface, false);
    counter.count(path);
    PathWork work = counter.work;
    const double halfWidth = stretch(surface.matrix) * std::fabs(lineWidth) / 2;
    const double wide = std::min(2 * halfWidth + 2, surface.height);
    const double corner = std::min(2 * kMiterLimit * halfWidth + 2, surface.height);
    const double joins = counter.segments + counter.closes;
    const double ends = 2 * counter.subpaths;
    work.pieces = 2 * work.pieces + 4 * joins + ends;
    work.rows = 2 * work.rows + joins * 2 * (corner + wide) + ends * wide;
    if (counter.curves > 0) {
        const double pen = penVertices(halfWidth, surface.tolerance);
        const double fans = counter.turns * pen + counter.curves;
        work.pieces += pen + fans;
        work.rows += counter.turns * std::min(4 * halfWidth + 2, 2 * surface.height) + 2 * counter.curves * wide;
    }
    const double margin = kMiterLimit * halfWidth + 1;
    if (!work.bounds.empty()) {
        work.bounds.add(work.bounds.x0 - margin, work.bounds.y0 - margin);
        work.bounds.add(work.bounds.x1 + margin, work.bounds.y1 + margin);
    }
    return work;
}
