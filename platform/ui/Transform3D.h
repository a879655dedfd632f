#pragma once

#include <array>

namespace platform::ui {

// The affine map x' = a x + c y + tx, y' = b x + d y + ty (cairo's matrix order).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// A layer's 3D transform as the phone platform keeps it: a 4 x 4 matrix that row vectors
// (x, y, z, 1) are multiplied with, about the view's centre. m[2][3] is the perspective term.
struct Transform3D {
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Transform3D identity() { return {}; }
    // This transform after a scale, and after a rotation of `radians` about the axis (x, y, z):
    // each new step applies to points before the ones already held.
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double radians, double x, double y, double z) const;
    bool isIdentity() const { return *this == Transform3D(); }

    // Where the point (x, y, 0), relative to the centre, lands on the screen plane.
    std::array<double, 2> project(double x, double y) const;
    // The affine map closest (least squares) to the projected corners of a width x height
    // rectangle about the centre: cairo has no perspective, so that is how it is drawn.
    Affine affineFit(double width, double height) const;

    bool operator==(const Transform3D&) const = default;
};

// a then b, for row vectors: p (a b).
Transform3D operator*(const Transform3D& a, const Transform3D& b);

}  // namespace platform::ui
