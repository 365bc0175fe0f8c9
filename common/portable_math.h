// Trigonometry of our own, and inline floor, min and max: the C runtimes of
// the Windows and the Linux build may round their functions differently, and
// the picture reader and the renderers must give the same bytes on both.
// Everything here is plain IEEE double arithmetic and sqrt, compiled for SSE2
// without fused operations (common/CMakeLists.txt).
#pragma once

#include <cstdint>

constexpr double DET_PI = 3.14159265358979323846;

// Within about 2e-16 of the true values for |radians| up to 1e7; beyond that
// the error grows to about |radians| * 4e-17. NaN for infinities and NaN.
// DetSin and DetTan keep the sign of a zero.
double DetSin(double radians);
double DetCos(double radians);
// Relative error about 5e-16, also next to the poles.
double DetTan(double radians);

// The angle of (x, y) from the positive x axis, in [-pi, pi], with a relative
// error about 5e-16; zeros, infinities and NaN give what C's atan2 gives.
double DetAtan2(double y, double x);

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
