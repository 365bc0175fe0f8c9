// Strokes measured by the area the filler inks: caps, joins, dashes and
// closed outlines against their exact areas.
#include <gtest/gtest.h>

#include "render/coverage_fill.h"
#include "render/stroker.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct StrokeCase {
    const char* name;
    std::vector<Polyline> lines;
    double width;
    StrokeCap cap;
    StrokeJoin join;
    std::vector<double> dashes;
    double area;
};

Polyline Open(std::vector<RPoint> points)
{
    return Polyline{std::move(points), false};
}

// An L of two 20-long legs meeting at a right angle, in the middle of the canvas.
const Polyline ELL = Open({{20, 40}, {40, 40}, {40, 60}});
// A V whose legs meet at about 11 degrees: its miter is far past the limit.
const Polyline VEE = Open({{20, 20}, {60, 24}, {20, 28}});

const StrokeCase STROKES[] = {
    {"butt", {Open({{20, 50}, {80, 50}})}, 10, StrokeCap::Butt, StrokeJoin::Miter, {}, 600},
    {"square", {Open({{20, 50}, {80, 50}})}, 10, StrokeCap::Square, StrokeJoin::Miter, {}, 700},
    {"round", {Open({{20, 50}, {80, 50}})}, 10, StrokeCap::Round, StrokeJoin::Miter, {}, 600 + PI * 25},
    {"diagonal", {Open({{20, 20}, {80, 80}})}, 4, StrokeCap::Butt, StrokeJoin::Miter, {}, 4 * 60 * 1.41421356},
    // L joins: two 20 x 10 legs overlap in a 5 x 5 square; the outer corner
    // adds a square (miter), a triangle (bevel) or a quarter disc (round).
    {"miter join", {ELL}, 10, StrokeCap::Butt, StrokeJoin::Miter, {}, 400 - 25 + 25},
    {"bevel join", {ELL}, 10, StrokeCap::Butt, StrokeJoin::Bevel, {}, 400 - 25 + 12.5},
    {"round join", {ELL}, 10, StrokeCap::Butt, StrokeJoin::Round, {}, 400 - 25 + PI * 25 / 4},
    {"miter past the limit", {VEE}, 4, StrokeCap::Butt, StrokeJoin::Miter, {}, -1},
    // Dashes of 10 on, 10 off along 60: three dashes; an odd list repeats.
    {"dashes", {Open({{20, 50}, {80, 50}})}, 4, StrokeCap::Butt, StrokeJoin::Miter, {10, 10}, 120},
    {"odd dash list", {Open({{20, 50}, {80, 50}})}, 4, StrokeCap::Butt, StrokeJoin::Miter, {10}, 120},
    {"dashes round the corner", {ELL}, 2, StrokeCap::Butt, StrokeJoin::Bevel, {12, 4}, -2},
    {"unusable dashes: solid", {Open({{20, 50}, {80, 50}})}, 4, StrokeCap::Butt, StrokeJoin::Miter, {0, 0}, 240},
    {"closed square", {Polyline{{{20, 20}, {80, 20}, {80, 80}, {20, 80}}, true}}, 10, StrokeCap::Round,
     StrokeJoin::Miter, {}, 70 * 70 - 50 * 50},
    {"dot", {Open({{50, 50}})}, 10, StrokeCap::Round, StrokeJoin::Miter, {}, PI * 25},
    {"square dot", {Open({{50, 50}, {50, 50}})}, 10, StrokeCap::Square, StrokeJoin::Miter, {}, 100},
    {"butt dot draws nothing", {Open({{50, 50}})}, 10, StrokeCap::Butt, StrokeJoin::Miter, {}, 0},
    // A polyline that crosses itself is inked once where it crosses.
    {"crossing", {Open({{20, 50}, {80, 50}, {80, 20}, {50, 20}, {50, 80}})}, 4, StrokeCap::Butt, StrokeJoin::Miter,
     {}, -3},
};

double InkedArea(const Contours& contours)
{
    std::vector<uint8_t> coverage;
    CoverageOf(100, 100, contours, FillRule::NonZero, &coverage);
    double area = 0;
    for (uint8_t v : coverage) {
        area += v / 255.0;
    }
    return area;
}

double Expected(const StrokeCase& c)
{
    if (c.area == -1) {
        // Past the limit the miter becomes a bevel: the same as a bevel join.
        StrokeStyle bevel;
        bevel.width = c.width;
        bevel.join = StrokeJoin::Bevel;
        Contours contours;
        StrokePolylines(c.lines, bevel, &contours);
        return InkedArea(contours);
    }
    if (c.area == -2) {
        // 40 of length, 12 on and 4 off: dashes of 12, 12 (4 before the
        // corner, 8 after: its legs overlap in a 1 x 1 square inside the
        // corner and its bevel adds a triangle of 0.5 outside) and 8.
        return 12 * 2 + (12 * 2 - 1 + 0.5) + 8 * 2;
    }
    if (c.area == -3) {
        // Legs of 60, 30, 30 and 60, 4 wide (with miter joins a stroke's area
        // is its length times its width), less the 4 x 4 crossing.
        return (60 + 30 + 30 + 60) * 4 - 16;
    }
    return c.area;
}

class Stroker : public testing::TestWithParam<StrokeCase> {};

TEST_P(Stroker, InksTheStrokesArea)
{
    const StrokeCase& c = GetParam();
    StrokeStyle style;
    style.width = c.width;
    style.cap = c.cap;
    style.join = c.join;
    style.dashes = c.dashes;
    style.tolerance = 0.01;
    Contours contours;
    StrokePolylines(c.lines, style, &contours);
    const double expected = Expected(c);
    EXPECT_NEAR(InkedArea(contours), expected, 0.01 * expected + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Strokes, Stroker, testing::ValuesIn(STROKES), [](const auto& info) {
    std::string name;
    for (const char* s = info.param.name; *s; ++s) {
        name.push_back(std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_');
    }
    return name;
});

TEST(StrokerLimits, MiterLimitCutsTheSharpCorner)
{
    StrokeStyle miter;
    miter.width = 4;
    Contours contours;
    StrokePolylines({VEE}, miter, &contours);
    // The tip of the miter would reach some 20 units past the corner at x 60;
    // a bevel ends within half the width.
    double maxX = 0;
    for (const Contour& c : contours) {
        for (const RPoint& p : c) {
            maxX = std::max(maxX, p.x);
        }
    }
    EXPECT_LT(maxX, 62.1);
}

TEST(StrokerLimits, TooManyDashesDrawSolid)
{
    StrokeStyle style;
    style.width = 2;
    style.dashes = {0.0001, 0.0001};
    Contours contours;
    StrokePolylines({Open({{0, 50}, {100, 50}})}, style, &contours);
    EXPECT_EQ(contours.size(), 1u);
}

}  // namespace
