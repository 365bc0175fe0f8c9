// Sine and cosine of our own, and inline floor, min and max: the C runtimes
// of the two builds may round theirs differently, and the raster must be the
// same bytes on both.
#pragma once

#include <cstdint>

constexpr double DET_PI = 3.14159265358979323846;

// Accurate to about 1e-15 for any finite angle (radians); 0 for others.
double DetSin(double radians);
double DetCos(double radians);

// Inline forms of what 32-bit x86 otherwise calls the C library for (floor,
// fmin, fmax) or converts through the x87 unit (double to a 64-bit integer):
// the hot loops of the filler and the SVG writer are full of them. Min and
// Max give b when a is not a number.
inline double Min(double a, double b)
{
    return a < b ? a : b;
}

inline double Max(double a, double b)
{
    return a > b ? a : b;
}

// floor(x) for |x| < 2^31 (others as they come from the C library).
double DetFloorSlow(double x);
inline double DetFloor(double x)
{
    if (x > -2147483648.0 && x < 2147483647.0) {
        const int32_t i = static_cast<int32_t>(x);  // truncates toward zero
        return static_cast<double>(i) > x ? static_cast<double>(i - 1) : static_cast<double>(i);
    }
    return DetFloorSlow(x);
}

inline double DetCeil(double x)
{
    return -DetFloor(-x);
}
