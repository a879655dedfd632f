#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FloatPoint {
    float x = 0;
    float y = 0;
    bool operator==(const FloatPoint&) const = default;
};

struct FloatSize {
    float width = 0;
    float height = 0;
};

struct FloatRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// A path in canvas coordinates (y down), kept as its segments so that a drawing context can
// replay it under whatever transform holds when it is filled or stroked. Curves are cubic;
// tangent arcs are turned into a line and an arc here.
class Path {
public:
    enum class Kind { Move, Line, Cubic, Arc, Close };

    // Every fill and stroke replays the whole path: past this many segments it takes no more,
    // so a script that never begins a new path cannot make each frame slower than the last.
    static constexpr std::size_t kMaxSegments = 8192;
    // Farther than the rasteriser reaches (cairo's coordinates end at 2^23): no arc of a larger
    // radius can be drawn as one.
    static constexpr double kFarthest = 1 << 23;

    struct Segment {
        Kind kind;
        // Move and Line: points[0]. Cubic: two control points, then the end point.
        FloatPoint points[3]{};
        // Arc: centre points[0], radius, angles in radians; anticlockwise as seen on the canvas
        // (y down), that is with falling angles. The angles lie at most one turn apart.
        float radius = 0;
        double startAngle = 0;
        double endAngle = 0;
        bool anticlockwise = false;
    };

    void moveTo(FloatPoint point);
    void addLineTo(FloatPoint point);
    void addQuadCurveTo(FloatPoint control, FloatPoint end);
    void addBezierCurveTo(FloatPoint control1, FloatPoint control2, FloatPoint end);
    // A line towards the corner at `corner`, then the arc of the radius that touches both the
    // line from the current point to `corner` and the line from `corner` to `end`. A radius
    // beyond kFarthest gives the line to the corner alone.
    void addArcTo(FloatPoint corner, FloatPoint end, float radius);
    // Adds nothing when either angle is not finite. As on the web, a sweep of a full turn or
    // more in the arc's direction is one full circle, and any other sweep reaches the end
    // angle's point within one turn.
    void addArc(FloatPoint centre, float radius, float startAngle, float endAngle, bool anticlockwise);
    void addRect(const FloatRect& rect);
    void closeSubpath();
    void clear();
    bool hasCurrentPoint() const { return !segments_.empty(); }

    const std::vector<Segment>& segments() const { return segments_; }

    // What a path can be refused: segments past kMaxSegments, a drawing past the rasteriser's
    // bound on work.
    enum class Refusal : std::uint8_t { Full = 1, Costly = 2 };
    // True for the first refusal of the kind since the path was cleared: each is logged once a
    // path, however often a script draws it.
    bool firstReport(Refusal refusal);

private:
    // Whether count more segments fit within kMaxSegments; logs once a path when they do not.
    bool hasRoomFor(std::size_t count);
    void add(const Segment& segment, FloatPoint end);

    std::vector<Segment> segments_;
    std::uint8_t reported_ = 0;  // Refusal bits
    FloatPoint current_;
    FloatPoint subpathStart_;
};
