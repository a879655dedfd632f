#pragma once

#include "canvas/Canvas/Path.h"

#include <array>

// What the rasteriser (cairo) will do to fill or stroke a path, counted before it does it, from
// the path's points on the surface: the straight pieces its curves become at the rasteriser's
// tolerance, and the pixel rows the edges of those pieces cross, summed (cairo's scan converter
// steps every edge through every row it crosses). An upper bound of cairo's own counts, so that
// no path a script builds holds the main thread, whatever its coordinates, control points and
// line width.
struct PathWork {
    // Where the rasteriser draws: its transform (cairo's xx, yx, xy, yy, x0, y0), the height of
    // its surface in rows and its flattening tolerance in pixels.
    struct Surface {
        std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
        double height = 0;
        double tolerance = 0.1;
    };
    // Pixels on the surface, x0 <= x1 and y0 <= y1; empty while x0 > x1.
    struct Box {
        double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
        bool empty() const { return x0 > x1; }
        void add(double x, double y);
    };

    double pieces = 0;
    double rows = 0;
    // What the drawing may cover on the surface, before clipping to it.
    Box bounds;

    double total() const { return pieces + rows; }

    static PathWork fill(const Path& path, const Surface& surface);
    static PathWork stroke(const Path& path, const Surface& surface, double lineWidth);

    // How far the matrix stretches a length at most: its largest singular value.
    static double stretch(const std::array<double, 6>& matrix);
};
