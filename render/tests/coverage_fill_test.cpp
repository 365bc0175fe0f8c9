// The coverage filler on shapes whose area and pixels are known exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "render/coverage_fill.h"

namespace {

constexpr int32_t SIZE = 8;

struct ShapeCase {
    const char* name;
    Contours contours;
    FillRule rule;
    double area;  // covered area within the 8 x 8 canvas, in pixels
    // A few pixels (x, y) and their exact coverage, 0 to 255.
    std::vector<std::array<int32_t, 3>> pixels;
};

// Clockwise as seen with y pointing down. Reversing the points turns the winding round but keeps
// the shape, which is what the non-zero hole cases depend on.
Contour Rect(double x0, double y0, double x1, double y1, bool clockwise = true)
{
    Contour c{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (!clockwise) {
        std::reverse(c.begin(), c.end());
    }
    return c;
}

// Expected values follow from geometry. A pixel a quarter covered is 63.75, rounded to 64, and one
// half covered is 127.5, rounded to 128. The two overlapping 4 x 4 squares share 4 pixels: 16 + 16
// - 4 = 28 for non-zero, and 24 for even-odd, which leaves the shared part out. The slanted shape
// is bounded by y = x + 4, so within the canvas it has 8 + 16 = 24 pixels, and its edge halves
// pixel (0, 4).
const ShapeCase SHAPES[] = {
    {"whole pixels", {Rect(1, 1, 3, 3)}, FillRule::NonZero, 4, {{1, 1, 255}, {2, 2, 255}, {0, 0, 0}, {3, 1, 0}}},
    {"half-pixel offsets", {Rect(0.5, 0.5, 2.5, 2.5)}, FillRule::NonZero, 4,
     {{0, 0, 64}, {1, 0, 128}, {1, 1, 255}, {2, 2, 64}, {0, 1, 128}}},
    {"wound the other way", {Rect(0.5, 0.5, 2.5, 2.5, false)}, FillRule::NonZero, 4, {{0, 0, 64}, {1, 1, 255}}},
    {"triangle", {{{0, 0}, {4, 0}, {0, 4}}}, FillRule::EvenOdd, 8, {{0, 0, 255}, {3, 0, 128}, {1, 2, 128}}},
    {"thin sliver", {Rect(2.25, 0, 2.5, 8)}, FillRule::NonZero, 2, {{2, 3, 64}, {1, 3, 0}, {3, 3, 0}}},
    {"overlap, non-zero", {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)}, FillRule::NonZero, 28, {{3, 3, 255}}},
    {"overlap, even-odd", {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)}, FillRule::EvenOdd, 24, {{3, 3, 0}, {1, 1, 255}}},
    {"hole wound against, non-zero", {Rect(0, 0, 6, 6), Rect(2, 2, 4, 4, false)}, FillRule::NonZero, 32,
     {{3, 3, 0}, {1, 1, 255}}},
    {"hole wound along, non-zero", {Rect(0, 0, 6, 6), Rect(2, 2, 4, 4)}, FillRule::NonZero, 36, {{3, 3, 255}}},
    {"hole wound along, even-odd", {Rect(0, 0, 6, 6), Rect(2, 2, 4, 4)}, FillRule::EvenOdd, 32, {{3, 3, 0}}},
    {"clipped on every side", {Rect(-100, -50, 100, 50)}, FillRule::NonZero, 64, {{0, 0, 255}, {7, 7, 255}}},
    {"past the left edge", {{{-8, 0}, {4, 0}, {4, 8}, {-8, 8}}}, FillRule::NonZero, 32, {{0, 4, 255}, {4, 4, 0}}},
    {"slanted past the left edge", {{{-4, 0}, {4, 0}, {4, 8}}}, FillRule::NonZero, 24,
     {{3, 7, 128}, {0, 0, 255}, {0, 5, 0}, {0, 4, 128}, {1, 4, 255}}},
    {"past the right edge", {Rect(6, 2, 20, 3)}, FillRule::NonZero, 2, {{7, 2, 255}, {5, 2, 0}}},
    {"wholly off the canvas", {Rect(10, 10, 20, 20)}, FillRule::NonZero, 0, {}},
    {"not finite", {{{0, 0}, {NAN, 0}, {4, 4}}}, FillRule::NonZero, 0, {}},
    {"two points only", {{{0, 0}, {4, 4}}}, FillRule::NonZero, 0, {}},
};

class CoverageFill : public testing::TestWithParam<ShapeCase> {};

TEST_P(CoverageFill, AreaAndPixels)
{
    const ShapeCase& c = GetParam();
    std::vector<uint8_t> coverage;
    CoverageOf(SIZE, SIZE, c.contours, c.rule, &coverage);
    double area = 0;
    for (uint8_t v : coverage) {
        area += v / 255.0;
    }
    // Coverage is rounded to whole steps, so the sum is slightly off: the half-pixel square adds
    // up to 1023 / 255 = 4.012 instead of 4. The + 1 leaves some tolerance for shapes of area 0.
    EXPECT_NEAR(area, c.area, 0.02 * (c.area + 1));
    for (const auto& p : c.pixels) {
        EXPECT_EQ(coverage[static_cast<size_t>(p[1] * SIZE + p[0])], p[2]) << "pixel " << p[0] << "," << p[1];
    }
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique, so
// "overlap, non-zero" becomes "overlap__non_zero". Two entries that differ only in punctuation
// would clash.
INSTANTIATE_TEST_SUITE_P(Shapes, CoverageFill, testing::ValuesIn(SHAPES), [](const auto& info) {
    std::string name;
    for (const char* s = info.param.name; *s; ++s) {
        name.push_back(std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_');
    }
    return name;
});

// A large disc: the sum of coverage is its area within 0.1 %, whatever the
// band boundaries (it spans several bands of rows).
TEST(CoverageFillDisc, AreaOfACircle)
{
    // Radius 40 about (50, 50) spans 10 to 90, so nothing is clipped and the whole area must turn
    // up.
    Contour disc;
    for (int i = 0; i < 720; ++i) {
        const double a = 2 * 3.14159265358979 * i / 720;
        disc.push_back(RPoint{50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
    }
    std::vector<uint8_t> coverage;
    CoverageOf(100, 100, Contours{disc}, FillRule::NonZero, &coverage);
    double area = 0;
    for (uint8_t v : coverage) {
        area += v / 255.0;
    }
    // Compared with the 720-sided polygon's own area rather than the circle's. SignedArea2 gives
    // twice the area with a sign for the winding, hence fabs and the half.
    const double expected = std::fabs(SignedArea2(disc)) / 2;
    EXPECT_NEAR(area, expected, expected * 0.001);
    EXPECT_EQ(coverage[50 * 100 + 50], 255);
    EXPECT_EQ(coverage[0], 0);
}

TEST(CoverageFillPaint, CompositesOntoTheCanvas)
{
    Canvas canvas;
    // White and a single row, so the expected values can be worked out by hand and any paint shows
    // as a drop in green and blue.
    ResetCanvas(&canvas, 4, 1, Rgba{255, 255, 255, 255});
    Paint paint;
    paint.color = Rgba{255, 0, 0, 128};
    // The second rectangle covers the left half of pixel 2. Its green is byte 2 * 3 + 1 = 7, and
    // 255 * (1 - 0.25) is about 191.
    FillContours(&canvas, Contours{Rect(0, 0, 1, 1), Rect(2, 0, 2.5, 1)}, FillRule::NonZero, paint);
    // Full coverage at half alpha: (255 * 127 + 255 * 128) / 255 = 255 red, 127 green.
    EXPECT_EQ(canvas.rgb[0], 255);
    EXPECT_EQ(canvas.rgb[1], 127);
    EXPECT_EQ(canvas.rgb[2], 127);
    // Untouched.
    EXPECT_EQ(canvas.rgb[3], 255);
    EXPECT_EQ(canvas.rgb[4], 255);
    // Half coverage at half alpha: a quarter of the way.
    EXPECT_EQ(canvas.rgb[7], 191);
}

}  // namespace
