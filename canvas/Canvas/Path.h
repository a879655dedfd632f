#pragma once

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

    struct Segment {
        Kind kind;
        // Move and Line: points[0]. Cubic: two control points, then the end point.
        FloatPoint points[3]{};
        // Arc: centre points[0], radius, angles in radians; anticlockwise as seen on the canvas
        // (y down), that is with falling angles.
        float radius = 0;
        float startAngle = 0;
        float endAngle = 0;
        bool anticlockwise = false;
    };

    void moveTo(FloatPoint point);
    void addLineTo(FloatPoint point);
    void addQuadCurveTo(FloatPoint control, FloatPoint end);
    void addBezierCurveTo(FloatPoint control1, FloatPoint control2, FloatPoint end);
    // A line towards the corner at `corner`, then the arc of the radius that touches both the
    // line from the current point to `corner` and the line from `corner` to `end`.
    void addArcTo(FloatPoint corner, FloatPoint end, float radius);
    // Adds nothing when either angle is not finite.
    void addArc(FloatPoint centre, float radius, float startAngle, float endAngle, bool anticlockwise);
    void addRect(const FloatRect& rect);
    void closeSubpath();
    void clear();
    bool hasCurrentPoint() const { return !segments_.empty(); }

    const std::vector<Segment>& segments() const { return segments_; }

private:
    void add(const Segment& segment, FloatPoint end);

    std::vector<Segment> segments_;
    FloatPoint current_;
    FloatPoint subpathStart_;
};
