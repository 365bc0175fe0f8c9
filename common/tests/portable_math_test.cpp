// The shared maths against values worked out to 40 digits, against the long
// double functions of the C library over many turns, and on the zeros,
// infinities and NaN.
#include "common/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// |got - expected| within tolerance times |expected|, or times 1 where
// |expected| is below 1 and absolute is true.
::testing::AssertionResult Near(double got, long double expected, double tolerance, bool absolute)
{
    long double scale = std::fabs(expected);
    if (absolute && scale < 1) {
        scale = 1;
    }
    const long double error = std::fabs(static_cast<long double>(got) - expected);
    if (error <= tolerance * scale) {
        return ::testing::AssertionSuccess();
    }
    char text[120];
    std::snprintf(text, sizeof text, "got %.17g, want %.17g, off by %.3g", got, static_cast<double>(expected),
                  static_cast<double>(error));
    return ::testing::AssertionFailure() << text;
}

// Relative error at most 1e-15, also where the value is close to 0, at
// angles that are doubles close to multiples of pi/2 and elsewhere; the last
// angle is past the exact reduction, whose error grows with the angle.
struct Known {
    double x;
    double sin;
    double cos;
    double tan;
    double tolerance;
};

const Known KNOWN[] = {
    {3.141592653589793, 1.2246467991473532e-16, -1.0, -1.2246467991473532e-16, 1e-15},
    {1.5707963267948966, 1.0, 6.1232339957367659e-17, 1.633123935319537e+16, 1e-15},
    {0.7853981633974483, 7.071067811865475e-1, 7.0710678118654755e-1, 9.9999999999999994e-1, 1e-15},
    {4.71238898038469, -1.0, -1.8369701987210298e-16, 5.4437464510651233e+15, 1e-15},
    {-1.5707963267948966, -1.0, 6.1232339957367659e-17, -1.633123935319537e+16, 1e-15},
    {6.283185307179586, -2.4492935982947064e-16, 1.0, -2.4492935982947064e-16, 1e-15},
    {0.5, 4.79425538604203e-1, 8.7758256189037272e-1, 5.4630248984379051e-1, 1e-15},
    {-1.0, -8.4147098480789651e-1, 5.4030230586813972e-1, -1.5574077246549022, 1e-15},
    {2.5, 5.9847214410395649e-1, -8.0114361554693371e-1, -7.4702229723866028e-1, 1e-15},
    {-4.0, 7.5680249530792825e-1, -6.5364362086361191e-1, -1.1578212823495776, 1e-15},
    {100.0, -5.0636564110975879e-1, 8.6231887228768393e-1, -5.8721391515692908e-1, 1e-15},
    {1000000.0, -3.4999350217129295e-1, 9.3675212753314479e-1, -3.7362445398759903e-1, 1e-15},
    {9999999.0, 9.9066464773612629e-1, -1.3632151600483615e-1, -7.2671187701652422, 1e-15},
    {1.5707963257948965, 1.0, 1.000000143972711e-9, 9.9999985602730977e+8, 1e-15},
    {1e-08, 1.0e-8, 9.9999999999999995e-1, 1.0000000000000001e-8, 1e-15},
    {-30000000.0, -9.6413029789858318e-1, -2.6542940431306636e-1, 3.632341715846294, 1e-8},
};

TEST(PortableMath, KnownValues)
{
    for (const Known& k : KNOWN) {
        SCOPED_TRACE("x = " + std::to_string(k.x));
        EXPECT_TRUE(Near(DetSin(k.x), k.sin, k.tolerance, false));
        EXPECT_TRUE(Near(DetCos(k.x), k.cos, k.tolerance, false));
        EXPECT_TRUE(Near(DetTan(k.x), k.tan, k.tolerance, false));
    }
}

// Every quadrant over eight turns each way, in steps that are no fraction of
// pi, against the C library's long double functions: within 1e-15, relative
// where |tan| is above 1.
TEST(PortableMath, LongDoubleReferences)
{
    for (int i = -1400; i <= 1400; ++i) {
        const double x = i * 0.0359;
        const long double lx = x;
        SCOPED_TRACE("x = " + std::to_string(x));
        EXPECT_TRUE(Near(DetSin(x), std::sin(lx), 1e-15, true));
        EXPECT_TRUE(Near(DetCos(x), std::cos(lx), 1e-15, true));
        EXPECT_TRUE(Near(DetTan(x), std::tan(lx), 1e-15, true));
    }
}

// Points on circles of radius 1e-300 to 1e300 in every direction, and on
// lines close to the axes, against long double atan2: relative error 1e-15.
TEST(PortableMath, Atan2AgainstLongDouble)
{
    const double radii[] = {1e-300, 1e-5, 1.0, 3e7, 1e300};
    for (double radius : radii) {
        for (int i = -180; i <= 180; ++i) {
            const double a = i * 0.0174;
            const double y = radius * std::sin(a);
            const double x = radius * std::cos(a);
            SCOPED_TRACE("y = " + std::to_string(y) + ", x = " + std::to_string(x));
            EXPECT_TRUE(Near(DetAtan2(y, x), std::atan2(static_cast<long double>(y), static_cast<long double>(x)),
                             1e-15, false));
        }
    }
    for (int e = -12; e <= 12; e += 3) {
        const double small = std::pow(10.0, e) * 1e-3;
        const double large = std::pow(10.0, e);
        const double pairs[][2] = {{small, large}, {large, small}, {-small, -large}, {-large, small}};
        for (const auto& p : pairs) {
            SCOPED_TRACE("y = " + std::to_string(p[0]) + ", x = " + std::to_string(p[1]));
            EXPECT_TRUE(Near(DetAtan2(p[0], p[1]),
                             std::atan2(static_cast<long double>(p[0]), static_cast<long double>(p[1])), 1e-15,
                             false));
        }
    }
}

struct KnownAtan2 {
    double y;
    double x;
    double angle;
};

const KnownAtan2 KNOWN_ATAN2[] = {
    {1.0, 1.7320508075688772, 5.235987755982989e-1},
    {-2.0, -0.001, -1.57129632675323},
    {3.0, -4.0, 2.4980915447965089},
    {-1e-200, -1.0, -3.1415926535897932},
    {1e-10, 10000000000.0, 1.0e-20},
    {7.0, 0.001, 1.5706534696530113},
    {-0.25, 0.5, -4.6364760900080612e-1},
    {1.0, 1.0, DET_PI / 4},
    {1.0, -1.0, 3 * DET_PI / 4},
    {-1.0, -1.0, -3 * DET_PI / 4},
    {-1.0, 1.0, -DET_PI / 4},
    {4.9e-322, 4.9e-322, DET_PI / 4},  // subnormal
};

TEST(PortableMath, Atan2KnownValues)
{
    for (const KnownAtan2& k : KNOWN_ATAN2) {
        SCOPED_TRACE("y = " + std::to_string(k.y) + ", x = " + std::to_string(k.x));
        EXPECT_TRUE(Near(DetAtan2(k.y, k.x), k.angle, 1e-15, false));
    }
}

// Exact results: signed zeros, infinities, NaN, and what C's atan2 gives for
// them.
struct Exact {
    std::string what;
    double got;
    double want;
};

TEST(PortableMath, SpecialCases)
{
    const Exact cases[] = {
        {"sin(+0)", DetSin(0.0), 0.0},
        {"sin(-0)", DetSin(-0.0), -0.0},
        {"tan(+0)", DetTan(0.0), 0.0},
        {"tan(-0)", DetTan(-0.0), -0.0},
        {"cos(+0)", DetCos(0.0), 1.0},
        {"cos(-0)", DetCos(-0.0), 1.0},
        {"sin(1e-300)", DetSin(1e-300), 1e-300},
        {"sin(-1e-300)", DetSin(-1e-300), -1e-300},
        {"tan(1e-300)", DetTan(1e-300), 1e-300},
        {"cos(1e-300)", DetCos(1e-300), 1.0},
        {"sin(inf)", DetSin(INF), NaN},
        {"sin(-inf)", DetSin(-INF), NaN},
        {"cos(inf)", DetCos(INF), NaN},
        {"tan(-inf)", DetTan(-INF), NaN},
        {"sin(nan)", DetSin(NaN), NaN},
        {"cos(nan)", DetCos(NaN), NaN},
        {"tan(nan)", DetTan(NaN), NaN},
        {"atan2(+0, +0)", DetAtan2(0.0, 0.0), 0.0},
        {"atan2(-0, +0)", DetAtan2(-0.0, 0.0), -0.0},
        {"atan2(+0, -0)", DetAtan2(0.0, -0.0), DET_PI},
        {"atan2(-0, -0)", DetAtan2(-0.0, -0.0), -DET_PI},
        {"atan2(+0, 2)", DetAtan2(0.0, 2.0), 0.0},
        {"atan2(-0, 2)", DetAtan2(-0.0, 2.0), -0.0},
        {"atan2(+0, -2)", DetAtan2(0.0, -2.0), DET_PI},
        {"atan2(-0, -2)", DetAtan2(-0.0, -2.0), -DET_PI},
        {"atan2(2, +0)", DetAtan2(2.0, 0.0), DET_PI / 2},
        {"atan2(2, -0)", DetAtan2(2.0, -0.0), DET_PI / 2},
        {"atan2(-2, +0)", DetAtan2(-2.0, 0.0), -DET_PI / 2},
        {"atan2(inf, inf)", DetAtan2(INF, INF), DET_PI / 4},
        {"atan2(inf, -inf)", DetAtan2(INF, -INF), 3 * DET_PI / 4},
        {"atan2(-inf, inf)", DetAtan2(-INF, INF), -DET_PI / 4},
        {"atan2(-inf, -inf)", DetAtan2(-INF, -INF), -3 * DET_PI / 4},
        {"atan2(inf, -5)", DetAtan2(INF, -5.0), DET_PI / 2},
        {"atan2(-inf, 5)", DetAtan2(-INF, 5.0), -DET_PI / 2},
        {"atan2(5, inf)", DetAtan2(5.0, INF), 0.0},
        {"atan2(-5, inf)", DetAtan2(-5.0, INF), -0.0},
        {"atan2(5, -inf)", DetAtan2(5.0, -INF), DET_PI},
        {"atan2(-5, -inf)", DetAtan2(-5.0, -INF), -DET_PI},
        {"atan2(1e300, 1e-300)", DetAtan2(1e300, 1e-300), DET_PI / 2},
        {"atan2(-1e300, -1e-300)", DetAtan2(-1e300, -1e-300), -DET_PI / 2},
        {"atan2(1e-300, 1e300)", DetAtan2(1e-300, 1e300), 0.0},
        {"atan2(nan, 1)", DetAtan2(NaN, 1.0), NaN},
        {"atan2(1, nan)", DetAtan2(1.0, NaN), NaN},
        {"atan2(nan, inf)", DetAtan2(NaN, INF), NaN},
    };
    for (const Exact& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.got;
        } else {
            EXPECT_EQ(c.got, c.want);
            EXPECT_EQ(std::signbit(c.got), std::signbit(c.want));
        }
    }
}

// Past the exact reduction the values lose accuracy but stay sines and
// cosines: within [-1, 1], their squares summing to 1.
TEST(PortableMath, HugeAnglesStayOnTheCircle)
{
    const double angles[] = {1e8, -3.5e12, 1e22, -1.7e308, std::numeric_limits<double>::max()};
    for (double x : angles) {
        SCOPED_TRACE("x = " + std::to_string(x));
        const double s = DetSin(x);
        const double c = DetCos(x);
        EXPECT_LE(std::fabs(s), 1.0);
        EXPECT_LE(std::fabs(c), 1.0);
        EXPECT_NEAR(s * s + c * c, 1.0, 1e-15);
        EXPECT_TRUE(Near(DetTan(x), static_cast<long double>(s) / c, 1e-15, false));
    }
}

// The inline floor, ceiling, minimum and maximum, on both sides of the
// integer fast path of DetFloor.
struct Rounding {
    double x;
    double floor;
    double ceil;
};

TEST(PortableMath, FloorAndCeil)
{
    const Rounding cases[] = {
        {0.0, 0.0, 0.0},          {0.5, 0.0, 1.0},        {-0.5, -1.0, 0.0},
        {2.0, 2.0, 2.0},          {-3.0, -3.0, -3.0},     {-2.75, -3.0, -2.0},
        {2147483646.5, 2147483646.0, 2147483647.0},       {-2147483647.5, -2147483648.0, -2147483647.0},
        {1e10 + 0.5, 1e10, 1e10 + 1}, {-1e10 - 0.5, -1e10 - 1, -1e10}, {4.5e15 + 0.5, 4.5e15, 4.5e15 + 1},
    };
    for (const Rounding& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x));
        EXPECT_EQ(DetFloor(c.x), c.floor);
        EXPECT_EQ(DetCeil(c.x), c.ceil);
    }
}

TEST(PortableMath, MinAndMaxTakeTheNumberOverNaN)
{
    EXPECT_EQ(Min(1.0, 2.0), 1.0);
    EXPECT_EQ(Min(2.0, -1.0), -1.0);
    EXPECT_EQ(Max(1.0, 2.0), 2.0);
    EXPECT_EQ(Max(2.0, -1.0), 2.0);
    EXPECT_EQ(Min(NaN, 3.0), 3.0);
    EXPECT_EQ(Max(NaN, 3.0), 3.0);
}

}  // namespace
