#include "common/portable_math.h"

#include <cmath>

namespace {

// pi/2 in three parts: the first two of 30 bits, so that their products with
// a quadrant count below 2^23 are exact, the third rounded.
constexpr double PIO2_1 = 1.570796325802803;
constexpr double PIO2_2 = 9.920935791635221e-10;
constexpr double PIO2_3 = 5.170182981794105e-19;
constexpr double TWO_OVER_PI = 0.6366197723675814;
// Past this many radians the quadrant count is no longer below 2^23.
constexpr double EXACT_REDUCTION_LIMIT = 1.3e7;

// pi, pi/2 and pi/4 rounded, and what the rounding left out.
constexpr double PI_HI = 3.141592653589793;
constexpr double PI_LO = 1.2246467991473532e-16;
constexpr double PIO2_HI = 1.5707963267948966;
constexpr double PIO2_LO = 6.123233995736766e-17;
constexpr double PIO4_HI = 0.7853981633974483;
constexpr double PIO4_LO = 3.061616997868383e-17;
constexpr double THREE_PIO4 = 2.356194490192345;
constexpr double TAN_PI_OVER_8 = 0.41421356237309503;

struct Reduced {
    double r;      // in about [-pi/4, pi/4]
    int quadrant;  // radians = r + quadrant * pi/2, modulo 2 pi
};

// A finite angle less a whole number of quarter turns.
Reduced Reduce(double x)
{
    if (!(std::fabs(x) < EXACT_REDUCTION_LIMIT)) {
        // fmod is exact; it leaves a multiple of the rounded 2 pi in.
        x = std::fmod(x, 2.0 * PI_HI);
    }
    const double n = DetFloor(x * TWO_OVER_PI + 0.5);
    double r = x - n * PIO2_1;  // exact: n * PIO2_1 is, and lies near x
    r = r - n * PIO2_2;
    r = r - n * PIO2_3;
    return Reduced{r, static_cast<int32_t>(n) & 3};
}

// Taylor series on [-pi/4, pi/4], Horner's rule: sin to r^17 and cos to
// r^18, whose first terms left out are below 1e-19 there. The leading terms
// are added last so that they carry no rounding.
double SinKernel(double r)
{
    const double r2 = r * r;
    double p = -1.0 / 355687428096000.0;  // 17!
    p = 1.0 / 1307674368000.0 + r2 * p;   // 15!
    p = -1.0 / 6227020800.0 + r2 * p;     // 13!
    p = 1.0 / 39916800.0 + r2 * p;        // 11!
    p = -1.0 / 362880.0 + r2 * p;         // 9!
    p = 1.0 / 5040.0 + r2 * p;            // 7!
    p = -1.0 / 120.0 + r2 * p;            // 5!
    p = 1.0 / 6.0 + r2 * p;               // 3!
    return r - r * r2 * p;
}

double CosKernel(double r)
{
    const double r2 = r * r;
    double p = 1.0 / 6402373705728000.0;  // 18!
    p = -1.0 / 20922789888000.0 + r2 * p;  // 16!
    p = 1.0 / 87178291200.0 + r2 * p;      // 14!
    p = -1.0 / 479001600.0 + r2 * p;       // 12!
    p = 1.0 / 3628800.0 + r2 * p;          // 10!
    p = -1.0 / 40320.0 + r2 * p;           // 8!
    p = 1.0 / 720.0 + r2 * p;              // 6!
    p = -1.0 / 24.0 + r2 * p;              // 4!
    p = 0.5 + r2 * p;                      // 2!
    return 1.0 - r2 * p;
}

// atan(t) for t in [0, 1]. Above tan(pi/8), atan(t) = pi/4 + atan((t-1)/(t+1))
// brings the argument within +-tan(pi/8); atan(u) = 2 atan(u / (1 + sqrt(1 +
// u^2))) halves the angle once more, and the series runs to v^25, its first
// term left out below 1e-18 of v.
double AtanUnit(double t)
{
    double baseHi = 0.0;
    double baseLo = 0.0;
    double u = t;
    if (t > TAN_PI_OVER_8) {
        u = (t - 1.0) / (t + 1.0);
        baseHi = PIO4_HI;
        baseLo = PIO4_LO;
    }
    const double v = u / (1.0 + std::sqrt(1.0 + u * u));
    const double v2 = v * v;
    double p = 1.0 / 25.0;
    for (int k = 23; k >= 3; k -= 2) {
        p = 1.0 / static_cast<double>(k) - v2 * p;
    }
    const double atanV = v - v * v2 * p;
    return baseHi + (2.0 * atanV + baseLo);
}

}  // namespace

double DetSin(double radians)
{
    if (!std::isfinite(radians)) {
        return radians - radians;  // NaN
    }
    if (radians == 0) {
        return radians;  // keeps the sign
    }
    const Reduced a = Reduce(radians);
    switch (a.quadrant) {
    case 0: return SinKernel(a.r);
    case 1: return CosKernel(a.r);
    case 2: return -SinKernel(a.r);
    default: return -CosKernel(a.r);
    }
}

double DetCos(double radians)
{
    if (!std::isfinite(radians)) {
        return radians - radians;
    }
    const Reduced a = Reduce(radians);
    switch (a.quadrant) {
    case 0: return CosKernel(a.r);
    case 1: return -SinKernel(a.r);
    case 2: return -CosKernel(a.r);
    default: return SinKernel(a.r);
    }
}

double DetTan(double radians)
{
    if (!std::isfinite(radians)) {
        return radians - radians;
    }
    if (radians == 0) {
        return radians;
    }
    const Reduced a = Reduce(radians);
    const double s = SinKernel(a.r);
    const double c = CosKernel(a.r);
    // Odd quadrants: tan(r + pi/2) = -cos(r) / sin(r).
    return (a.quadrant & 1) ? -c / s : s / c;
}

double DetAtan2(double y, double x)
{
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    double a;  // the angle for |y|, in [0, pi]
    if (ay == 0) {
        a = std::signbit(x) ? PI_HI : 0.0;
    } else if (std::isinf(ay)) {
        a = std::isinf(ax) ? (x > 0 ? PIO4_HI : THREE_PIO4) : PIO2_HI;
    } else if (std::isinf(ax)) {
        a = x > 0 ? 0.0 : PI_HI;
    } else if (ax == 0) {
        a = PIO2_HI;
    } else {
        // The quotient at most 1, so that it neither overflows nor leaves
        // the series' range; the constants' rounding is added back last.
        if (ay <= ax) {
            const double t = AtanUnit(ay / ax);
            a = x < 0 ? PI_HI - (t - PI_LO) : t;
        } else {
            const double t = AtanUnit(ax / ay);
            a = x < 0 ? PIO2_HI + (t + PIO2_LO) : PIO2_HI - (t - PIO2_LO);
        }
    }
    return std::signbit(y) ? -a : a;
}

double DetFloorSlow(double x)
{
    return std::floor(x);
}
