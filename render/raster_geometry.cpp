/*
 * Inverts affine maps and measures contours.
 */
#include "render/raster_geometry.h"

#include <cmath>

bool Invert(const RMatrix& m, RMatrix* inverse)
{
    const double det = m.a * m.d - m.b * m.c;
    const double scale = std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d);
    // The limit grows with the square of the scale, as det does, so a tiny but regular matrix
    // still inverts. On false, inverse is untouched.
    if (!std::isfinite(det) || !std::isfinite(m.e) || !std::isfinite(m.f) || scale == 0 ||
        std::fabs(det) <= 1e-12 * scale * scale) {
        return false;
    }
    const double a = m.d / det;
    const double b = -m.b / det;
    const double c = -m.c / det;
    const double d = m.a / det;
    *inverse = RMatrix{a, b, c, d, -(a * m.e + c * m.f), -(b * m.e + d * m.f)};
    return true;
}

// Twice the area, its sign giving the direction: (0, 0), (1, 0), (1, 1), (0, 1) yields 2, the
// reverse order -2.
double SignedArea2(const Contour& contour)
{
    double sum = 0;
    const size_t n = contour.size();
    for (size_t i = 0; i < n; ++i) {
        const RPoint& p = contour[i];
        const RPoint& q = contour[(i + 1) % n];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum;
}
