/*
 * Replaces a cubic curve by points at equal parameter steps, with CubicSteps choosing how many
 * from the curve's bend and the tolerance.
 */
#include "render/curve_flattening.h"

#include <cmath>

int CubicSteps(RPoint p0, RPoint p1, RPoint p2, RPoint p3, double tolerance)
{
    // The largest second difference bounds how far the chords stray:
    // n >= sqrt(3/4 * L / tolerance) steps keep within tolerance.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double l = std::sqrt(std::fmax(ax * ax + ay * ay, bx * bx + by * by));
    // Written as a negation so that a NaN tolerance also ends here; one step is a single line to
    // p3.
    if (!(tolerance > 0) || !std::isfinite(l)) {
        return 1;
    }
    // Control points (0, 0), (0, 10), (10, 10), (10, 0) give l = 14.14; at tolerance 0.1 the root
    // is 10.3, so 11 steps.
    const double n = std::ceil(std::sqrt(0.75 * l / tolerance));
    if (!(n >= 1)) {
        return 1;
    }
    return n > MAX_CURVE_STEPS ? MAX_CURVE_STEPS : static_cast<int>(n);
}

void FlattenCubic(RPoint p0, RPoint p1, RPoint p2, RPoint p3, double tolerance, std::vector<RPoint>* out)
{
    const int steps = CubicSteps(p0, p1, p2, p3, tolerance);
    for (int i = 1; i < steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        out->push_back(RPoint{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                              w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
    // Appended as given, not evaluated, so the next segment starts at exactly this point.
    out->push_back(p3);
}
