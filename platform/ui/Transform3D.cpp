/*
 * Implements 4 x 4 transform arithmetic for row vectors, and flattens a transform to an affine map
 * for cairo. Steps compose by premultiplying, points are projected through the homogeneous w
 * column, and affineFit averages the projected corners of a rectangle.
 */
#include "platform/ui/Transform3D.h"

#include <cmath>

namespace platform::ui {

Transform3D operator*(const Transform3D& a, const Transform3D& b) {
    Transform3D product;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[row][k] * b.m[k][column];
            product.m[row][column] = sum;
        }
    return product;
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    Transform3D scale;
    scale.m[0][0] = sx;
    scale.m[1][1] = sy;
    scale.m[2][2] = sz;
    // Premultiplying means a point meets the scale before the existing transform.
    return scale * *this;
}

Transform3D Transform3D::rotated(double radians, double x, double y, double z) const {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) return *this;
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double t = 1 - c;
    Transform3D rotation;
    // The axis-angle rotation written for row vectors. For π/2 about (0, 0, 1), c is 0 and s is 1,
    // so row 0 is {0, 1, 0, 0} and (1, 0, 0) lands on (0, 1, 0).
    rotation.m[0] = {x * x * t + c, x * y * t + z * s, x * z * t - y * s, 0};
    rotation.m[1] = {x * y * t - z * s, y * y * t + c, y * z * t + x * s, 0};
    rotation.m[2] = {x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0};
    return rotation * *this;
}

std::array<double, 2> Transform3D::project(double x, double y) const {
    // z is 0, so row 2 drops out and w comes from column 3.
    const double w = x * m[0][3] + y * m[1][3] + m[3][3];
    const double px = x * m[0][0] + y * m[1][0] + m[3][0];
    const double py = x * m[0][1] + y * m[1][1] + m[3][1];
    return {px / w, py / w};
}

Affine Transform3D::affineFit(double width, double height) const {
    const double halfWidth = width / 2;
    const double halfHeight = height / 2;
    // A rectangle with a zero or negative side gives Affine's default, the identity map.
    if (halfWidth <= 0 || halfHeight <= 0) return {};
    // The four corners are symmetric about 0, so each coefficient of the least-squares fit
    // is a plain average.
    Affine fit{0, 0, 0, 0, 0, 0};
    for (const double sx : {-1.0, 1.0})
        for (const double sy : {-1.0, 1.0}) {
            const auto [px, py] = project(sx * halfWidth, sy * halfHeight);
            // For the identity and a 4 x 2 rectangle, each corner adds (sx · 2) · sx / 2 / 4 = 1/4
            // to a, so a ends at 1, while b's terms of ±1/8 cancel to 0.
            fit.a += px * sx / halfWidth / 4;
            fit.b += py * sx / halfWidth / 4;
            fit.c += px * sy / halfHeight / 4;
            fit.d += py * sy / halfHeight / 4;
            fit.tx += px / 4;
            fit.ty += py / 4;
        }
    return fit;
}

}  // namespace platform::ui
