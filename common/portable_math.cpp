#include "common/portable_math.h"

#include <cmath>

namespace {

// Taylor series of sin on [-pi/2, pi/2], Horner's rule, to x^19: the first
// term left out is below 1e-17 there.
double SinReduced(double x)
{
    const double x2 = x * x;
    double term = 1.0;
    for (int k = 19; k > 1; k -= 2) {
        term = 1.0 - term * x2 / (static_cast<double>(k) * static_cast<double>(k - 1));
    }
    return x * term;
}

}  // namespace

double DetSin(double radians)
{
    if (!std::isfinite(radians)) {
        return 0.0;
    }
    // Into [-pi, pi], then fold [pi/2, pi] onto [0, pi/2] by sin(pi - x) = sin(x).
    double x = radians - 2.0 * DET_PI * std::floor(radians / (2.0 * DET_PI) + 0.5);
    if (x > DET_PI / 2) {
        x = DET_PI - x;
    } else if (x < -DET_PI / 2) {
        x = -DET_PI - x;
    }
    return SinReduced(x);
}

double DetCos(double radians)
{
    return DetSin(radians + DET_PI / 2);
}

double DetFloorSlow(double x)
{
    return std::floor(x);
}
