// Pictures no reader should make but a renderer must survive: values that
// are not finite, coordinates and widths far off the page, degenerate
// matrices, broken bitmaps, and a few hundred pictures of random values.
// Both renderers must answer, within their limits, and (under the sanitizers)
// without touching memory they do not own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/raster_renderer.h"
#include "render/svg_renderer.h"
#include "render/tests/sample_pictures.h"

using namespace wpghost;

namespace {

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Returns void because the ASSERT macros need it. A fatal failure leaves this helper but not its
// caller, so the random test below goes on to its next picture.
void ExpectBothRender(const Picture& picture)
{
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    // Three bytes a pixel with no padding between rows.
    ASSERT_EQ(image.pixels.size(), 3u * image.width * image.height);
    std::string svg;
    ASSERT_EQ(RenderPictureSvg(picture, SvgOptions{}, &svg), RenderStatus::Ok);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    // The closing quote ties the match to the end of an attribute value, so other text that merely
    // contains these letters does not trip it.
    EXPECT_EQ(svg.find("inf\""), std::string::npos);
    // The closing tag and its newline are seven characters; finding them last shows that the
    // document was written to its end.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// make is a plain function pointer, so the lambdas in the table must not capture anything. The
// name ends up in the test's name.
struct HostileCase {
    const char* name;
    void (*make)(Picture*);
};

// The polygon is left open, so the line has two ends for the pen's caps. Both points may be the
// same, which gives a segment of no length.
PicturePath Line(PicturePoint a, PicturePoint b, float width)
{
    return Stroked(Polygon({a, b}, false), PictureColor{0, 0, 0, 255}, width);
}

// Each entry draws on a fresh page of 1200 x 1200 units. Its objects pile up in one picture, so a
// renderer has to get past the first bad object to reach the next.
const HostileCase HOSTILE[] = {
    {"points not finite", [](Picture* p) {
         AddPath(p, Filled(Polygon({{NOT_A_NUMBER, 0}, {100, INF}, {50, 50}}), PictureColor{}));
         AddPath(p, Line({0, 0}, {NOT_A_NUMBER, 5}, 10));
     }},
    {"far off the page", [](Picture* p) {
         // These values are finite, but products of them are not: 1e30 squared is 1e60, and a
         // float ends near 3.4e38.
         AddPath(p, Filled(Polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}}), PictureColor{9, 9, 9, 255}));
         // Here even a subtraction overflows: the ends lie 6e38 apart, which is infinity in a
         // float.
         AddPath(p, Line({-3e38f, 10}, {3e38f, 20}, 5));
         AddPath(p, Filled(Ellipse(1e20f, 1e20f, 1e20f, 1e19f), PictureColor{}));
     }},
    {"pen widths", [](Picture* p) {
         AddPath(p, Line({10, 10}, {500, 500}, 1e30f));
         AddPath(p, Line({10, 10}, {500, 500}, -4));
         AddPath(p, Line({10, 10}, {500, 500}, NOT_A_NUMBER));
         // Both ends are the same point, so the line has no direction to build an outline from,
         // while the round pen is 250 times as wide as the page.
         PicturePath round = Line({10, 10}, {10, 10}, 3e5f);
         round.pen.cap = CAP_ROUND;
         round.pen.join = JOIN_ROUND;
         AddPath(p, round);
     }},
    {"dash lists", [](Picture* p) {
         // AddPath takes its own copy, so the same path can be changed and added again without
         // altering those already in the picture.
         PicturePath path = Line({0, 0}, {1e9f, 1e9f}, 3);
         // The line is about 1.4e9 units long and a dash with its gap 0.002, which makes some 7e11
         // dashes: too many to walk one by one.
         path.pen.dashes = {0.001f, 0.001f};
         AddPath(p, path);
         path.pen.dashes = {-1, 5};
         AddPath(p, path);
         path.pen.dashes = {INF, 2};
         AddPath(p, path);
         // The list adds up to zero, so a loop that advances by dash lengths would stay where it
         // is.
         path.pen.dashes = {0, 0, 0};
         AddPath(p, path);
     }},
    {"empty and degenerate paths", [](Picture* p) {
         AddPath(p, PicturePath{});
         PicturePath path;
         // A subpath with a start and no segments, given both a brush and a visible pen so that
         // filling and stroking each meet it.
         path.subpaths.push_back(PictureSubpath{});
         path.brush.kind = BRUSH_SOLID;
         path.pen.visible = true;
         AddPath(p, path);
         AddPath(p, Filled(Polygon({{5, 5}, {5, 5}, {5, 5}}), PictureColor{}));
     }},
    {"broken brushes", [](Picture* p) {
         PicturePath path = Filled(Polygon({{0, 0}, {100, 0}, {100, 100}}), PictureColor{});
         path.brush.kind = BRUSH_GRADIENT;  // no stops
         AddPath(p, path);
         path.brush.stops = {{0.5f, PictureColor{}}};
         path.brush.gradientStart = path.brush.gradientEnd = {NOT_A_NUMBER, 0};
         AddPath(p, path);
         path.brush.kind = BRUSH_PATTERN;  // tile of the wrong size
         // The sides multiply to 1e12 pixels, more than 32 bits can count.
         path.brush.tileWidth = 1000000;
         path.brush.tileHeight = 1000000;
         path.brush.tilePixelSize = 0;
         AddPath(p, path);
         path.brush.kind = static_cast<PictureBrushKind>(77);
         AddPath(p, path);
     }},
    {"broken bitmaps", [](Picture* p) {
         // Checkers lays down three bytes a pixel, so the bitmap holds 48 bytes while two channels
         // account for 32.
         PictureBitmap b = Checkers(4, 4);
         b.channels = 2;
         AddBitmap(p, b);
         b = Checkers(4, 4);
         b.matrix = PictureMatrix{NOT_A_NUMBER, 0, 0, 1, 0, 0};
         AddBitmap(p, b);
         // The determinant would be 1e60, which is infinity in a float.
         b.matrix = PictureMatrix{1e30f, 0, 0, 1e30f, -1e30f, 0};
         AddBitmap(p, b);
         // The opposite case: the determinant of 1e-60 underflows to zero in a float, although the
         // matrix itself is not zero.
         b.matrix = PictureMatrix{1e-30f, 0, 0, 1e-30f, 5, 5};
         AddBitmap(p, b);
         b.width = 0;
         AddBitmap(p, b);
     }},
    {"texts", [](Picture* p) {
         PictureText t;
         t.text = std::string(4096, 'W');
         t.size = 1e30f;
         AddText(p, t);
         t.size = NOT_A_NUMBER;
         AddText(p, t);
         // Not valid UTF-8: FF and FE do not occur in it, and C3 opens a two-byte sequence that
         // the string ends before completing.
         t.text = "\xff\xfe\xc3";
         t.size = 100;
         t.matrix = PictureMatrix{0, 0, 0, 0, 0, 0};
         AddText(p, t);
     }},
    {"objects out of range", [](Picture* p) {
         // The picture has no bitmaps or texts, so both indices point past the end. Adding one to
         // 0xFFFFFFFF wraps to 0 in 32 bits, which would defeat a bounds check written that way.
         p->objects.push_back(PictureObject{OBJECT_BITMAP, 5});
         p->objects.push_back(PictureObject{OBJECT_TEXT, 0xFFFFFFFF});
         p->objects.push_back(PictureObject{static_cast<PictureObjectKind>(9), 0});
     }},
};

class HostilePictures : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePictures, BothRenderersAnswer)
{
    Picture picture = EmptyPicture(1200, 1200);
    GetParam().make(&picture);
    ExpectBothRender(picture);
}

// Test names may hold just letters, digits and underscores, so "pen widths" becomes "pen_widths".
// Two cases must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Cases, HostilePictures, testing::ValuesIn(HOSTILE), [](const auto& info) {
    std::string name;
    for (const char* s = info.param.name; *s; ++s) {
        name.push_back(std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_');
    }
    return name;
});

// A small generator of our own, the same sequence everywhere.
struct Random {
    uint32_t state;
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        // The lowest bit of the state simply alternates, as multiplier and increment are both odd.
        // Dropping eight bits keeps that pattern out of the % 2 choices below and leaves values
        // under 2^24, which a float holds exactly.
        return state >> 8;
    }
    // One value in eight lies anywhere up to a million units away, one in eight is -1, 0 or 1 so
    // that points coincide, and the rest run from -100 to 1299, on or near the page.
    float Coordinate()
    {
        switch (Next() % 8) {
        case 0: return -1e6f + static_cast<float>(Next() % 2000000);
        case 1: return static_cast<float>(Next() % 3) - 1.0f;
        default: return static_cast<float>(Next() % 1400) - 100.0f;
        }
    }
    // Braces evaluate from left to right, so x takes its draws before y.
    PicturePoint Point() { return PicturePoint{Coordinate(), Coordinate()}; }
};

// A single stream feeds all 300 pictures: adding or removing one draw changes what follows it, and
// a failing picture can be reached again only by drawing those before it.
TEST(HostilePicturesRandom, BothRenderersAnswer)
{
    Random random{12345};
    for (int n = 0; n < 300; ++n) {
        Picture picture = EmptyPicture(1200, 900);
        const uint32_t objects = random.Next() % 6;
        for (uint32_t k = 0; k < objects; ++k) {
            PicturePath path;
            const uint32_t subpaths = random.Next() % 3 + 1;
            for (uint32_t s = 0; s < subpaths; ++s) {
                PictureSubpath sub;
                sub.start = random.Point();
                const uint32_t segments = random.Next() % 6;
                for (uint32_t i = 0; i < segments; ++i) {
                    PictureSegment seg;
                    seg.kind = random.Next() % 2 ? SEGMENT_CUBIC : SEGMENT_LINE;
                    // Control points are drawn for straight segments too, so either kind uses up
                    // the stream by the same rule.
                    seg.control1 = random.Point();
                    seg.control2 = random.Point();
                    seg.end = random.Point();
                    sub.segments.push_back(seg);
                }
                sub.closed = random.Next() % 2;
                path.subpaths.push_back(sub);
            }
            path.fillRule = random.Next() % 2 ? FILL_NON_ZERO : FILL_EVEN_ODD;
            path.brush.kind = static_cast<PictureBrushKind>(random.Next() % 4);
            path.brush.color = PictureColor{static_cast<uint8_t>(random.Next()), 0, 0, static_cast<uint8_t>(random.Next())};
            path.brush.stops = {{0, PictureColor{}}, {1, PictureColor{255, 255, 255, 255}}};
            path.brush.gradientStart = random.Point();
            path.brush.gradientEnd = random.Point();
            path.brush.gradientKind = static_cast<PictureGradientKind>(random.Next() % 3);
            path.pen.visible = random.Next() % 2;
            // From -10 to 89, so some pens have a negative width or none.
            path.pen.width = static_cast<float>(random.Next() % 100) - 10.0f;
            path.pen.cap = static_cast<PictureLineCap>(random.Next() % 3);
            path.pen.join = static_cast<PictureLineJoin>(random.Next() % 3);
            if (random.Next() % 3 == 0) {
                // Each length is 0 to 49, and both may be zero.
                path.pen.dashes = {static_cast<float>(random.Next() % 50), static_cast<float>(random.Next() % 50)};
            }
            AddPath(&picture, path);
            if (random.Next() % 4 == 0) {
                PictureBitmap b = Checkers(random.Next() % 9 + 1, random.Next() % 9 + 1);
                b.matrix = PictureMatrix{random.Coordinate() / 10, random.Coordinate() / 100, random.Coordinate() / 100,
                                         random.Coordinate() / 10, random.Coordinate(), random.Coordinate()};
                AddBitmap(&picture, b);
            }
        }
        // The checks sit in a shared helper, so without this a failure would not say which picture
        // caused it.
        SCOPED_TRACE("picture " + std::to_string(n));
        ExpectBothRender(picture);
    }
}

}  // namespace
