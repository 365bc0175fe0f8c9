// Points, affine maps and polygons as the rasterizer's parts pass them on:
// doubles, in whatever space the caller works in (page or pixels).
#pragma once

#include <vector>

struct RPoint {
    double x = 0;
    double y = 0;
};

// One closed outline; its last point joins its first.
using Contour = std::vector<RPoint>;
using Contours = std::vector<Contour>;

// x' = a*x + c*y + e, y' = b*x + d*y + f.
struct RMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

inline RPoint Apply(const RMatrix& m, RPoint p)
{
    return RPoint{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// first, then second.
inline RMatrix Then(const RMatrix& first, const RMatrix& second)
{
    return RMatrix{second.a * first.a + second.c * first.b, second.b * first.a + second.d * first.b,
                   second.a * first.c + second.c * first.d, second.b * first.c + second.d * first.d,
                   second.a * first.e + second.c * first.f + second.e,
                   second.b * first.e + second.d * first.f + second.f};
}

// False when the map is singular (or nearly so, or not finite).
bool Invert(const RMatrix& m, RMatrix* inverse);

// Twice the signed area (positive for clockwise on a y-down page).
double SignedArea2(const Contour& contour);
