// The raster renderer on small pictures: sizes, page colour, compositing,
// bitmaps through matrices, gradients, text and what it refuses.
#include <gtest/gtest.h>

#include "render/raster_renderer.h"
#include "render/tests/sample_pictures.h"

using namespace wpghost;

namespace {

// Rows follow each other without padding: in an image 10 pixels wide, pixel (4, 5) starts at byte
// 3 * 54 = 162. The cast makes the product size_t before it can overflow 32 bits. Nothing checks x
// and y, so they must lie inside the image.
const uint8_t* Pixel(const Image& image, int32_t x, int32_t y)
{
    return &image.pixels[3 * (static_cast<size_t>(y) * image.width + x)];
}

// With the default tolerance of 0 the match must be exact. The checks are not fatal, so one call
// reports each channel that is off.
void ExpectPixel(const Image& image, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, int tolerance = 0)
{
    const uint8_t* p = Pixel(image, x, y);
    EXPECT_NEAR(p[0], r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tolerance) << "blue at " << x << "," << y;
}

// The size lists dpi, width and height in that order, and zeros ask for the default. The last
// three fields are compared only when the status is Ok.
struct SizeCase {
    const char* name;
    float pageWidth, pageHeight, unitsPerInch;
    RasterSize size;
    RenderStatus status;
    int32_t width, height, dpi;
};

const SizeCase SIZES[] = {
    {"96 dpi by default", 1200, 2400, 1200, {}, RenderStatus::Ok, 96, 192, 96},
    {"another dpi", 1200, 600, 1200, {300, 0, 0}, RenderStatus::Ok, 300, 150, 300},
    {"other units", 100, 50, 100, {}, RenderStatus::Ok, 96, 48, 96},
    {"width x height", 1200, 1200, 1200, {0, 40, 30}, RenderStatus::Ok, 40, 30, 40},
    {"rounded to a pixel", 1210, 1190, 1200, {}, RenderStatus::Ok, 97, 95, 96},
    {"at least a pixel", 1, 1, 1200, {}, RenderStatus::Ok, 1, 1, 96},
    {"no page", 0, 1200, 1200, {}, RenderStatus::NoPage, 0, 0, 0},
    {"no units", 1200, 1200, 0, {}, RenderStatus::NoPage, 0, 0, 0},
    {"negative dpi", 1200, 1200, 1200, {-5, 0, 0}, RenderStatus::BadSize, 0, 0, 0},
    {"half a size", 1200, 1200, 1200, {0, 40, 0}, RenderStatus::BadSize, 0, 0, 0},
    {"too wide", 1200000, 1200, 1200, {}, RenderStatus::TooLarge, 0, 0, 0},
    {"too many pixels", 1200, 1200, 1200, {0, 20000, 20000}, RenderStatus::TooLarge, 0, 0, 0},
    {"a huge dpi", 12000, 12000, 1200, {100000, 0, 0}, RenderStatus::TooLarge, 0, 0, 0},
};

class RasterSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(RasterSizes, SizeOfThePage)
{
    const SizeCase& c = GetParam();
    Picture picture = EmptyPicture(c.pageWidth, c.pageHeight);
    // Both axes get the same units, so pixels stay square.
    picture.page.unitsPerInchX = picture.page.unitsPerInchY = c.unitsPerInch;
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, c.size, &image), c.status);
    if (c.status == RenderStatus::Ok) {
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.xResolution, c.dpi);
        EXPECT_EQ(image.kind, PixelKind::Rgb);
        ASSERT_EQ(image.pixels.size(), 3u * c.width * c.height);
        ExpectPixel(image, 0, 0, 255, 255, 255);  // a white page
    } else {
        // A refusal must come with a message that can be shown.
        EXPECT_NE(std::string(RenderStatusText(c.status)), "");
    }
}

// Turns "width x height" into width_x_height, since a test name takes letters, digits and
// underscores. The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Sizes, RasterSizes, testing::ValuesIn(SIZES), [](const auto& info) {
    std::string name;
    for (const char* s = info.param.name; *s; ++s) {
        name.push_back(std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_');
    }
    return name;
});

// A page 10 x 10 pixels at 96 dpi: 12.5 units a pixel.
Picture TenByTen()
{
    // 125 / 1200 * 96 = 10. Pixel n covers 12.5 n to 12.5 (n + 1) units, so shapes with edges on
    // multiples of 12.5 cover whole pixels and the tests can expect exact colours.
    return EmptyPicture(125, 125);
}

TEST(RasterRenderer, PaintsThePageColour)
{
    Picture picture = TenByTen();
    picture.page.hasBackground = true;
    picture.page.background = PictureColor{10, 20, 30, 255};
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    ExpectPixel(image, 0, 0, 10, 20, 30);
    ExpectPixel(image, 9, 9, 10, 20, 30);
}

TEST(RasterRenderer, CompositesInDrawingOrder)
{
    Picture picture = TenByTen();
    // Blue ends at 75 units, the left edge of pixel 6, and the red added next starts at 37.5, the
    // left edge of pixel 3. Pixels 3 to 5 therefore show both.
    AddPath(&picture, Filled(Polygon({{0, 0}, {75, 0}, {75, 125}, {0, 125}}), PictureColor{0, 0, 255, 255}));
    // Half-transparent red over the right half of the blue and the white.
    AddPath(&picture, Filled(Polygon({{37.5f, 0}, {125, 0}, {125, 125}, {37.5f, 125}}), PictureColor{255, 0, 0, 128}));
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    ExpectPixel(image, 1, 5, 0, 0, 255);
    // Alpha 128 of 255 keeps 127 of the blue and adds 128 of red. Painted in the other order, the
    // opaque blue would hide the red here.
    ExpectPixel(image, 4, 5, 128, 0, 127);   // red over blue
    ExpectPixel(image, 8, 5, 255, 127, 127); // red over white
}

TEST(RasterRenderer, StrokesWithThePenOverTheFill)
{
    Picture picture = TenByTen();
    PicturePath square = Filled(Polygon({{25, 25}, {100, 25}, {100, 100}, {25, 100}}), PictureColor{0, 255, 0, 255});
    square.pen.visible = true;
    square.pen.color = PictureColor{0, 0, 0, 255};
    square.pen.width = 25;  // two pixels wide, centred on the edge
    AddPath(&picture, square);
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    ExpectPixel(image, 5, 5, 0, 255, 0);
    ExpectPixel(image, 1, 5, 0, 0, 0);
    // The edge lies at 25 units and the pen reaches 12.5 to each side, so it covers pixels 1 and
    // 2. Pixel 2 is inside the filled square: black there shows that the stroke is painted after
    // the fill.
    ExpectPixel(image, 2, 5, 0, 0, 0);
    ExpectPixel(image, 0, 5, 255, 255, 255);
}

TEST(RasterRenderer, HairlineIsOnePixelAt96Dpi)
{
    Picture picture = TenByTen();
    // Width 0 asks for the thinnest line. At 56.25 units it runs through 4.5 pixels, the middle of
    // row 4, so a line one pixel wide fills that row and leaves rows 3 and 5 white.
    PicturePath line = Stroked(Polygon({{0, 56.25f}, {125, 56.25f}}, false), PictureColor{0, 0, 0, 255}, 0);
    AddPath(&picture, line);
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    ExpectPixel(image, 5, 4, 0, 0, 0);
    ExpectPixel(image, 5, 3, 255, 255, 255);
    ExpectPixel(image, 5, 5, 255, 255, 255);
}

TEST(RasterRenderer, BitmapThroughItsMatrix)
{
    // A 2 x 2 bitmap: red, green / blue, white.
    PictureBitmap bitmap;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    {
        // Each bitmap pixel 4 canvas pixels, placed at (1, 1): pixel centres
        // of the inner 2 x 2 of each quadrant are pure (bilinear between
        // texel centres only blends near the middle).
        Picture picture = TenByTen();
        // The matrix maps x to 50 x + 12.5 and y likewise, so the bitmap spans 12.5 to 112.5
        // units, pixels 1 to 8. The centre of pixel 1 falls at 0.125 in the bitmap, before the
        // first texel centre at 0.5, where there is no neighbour to blend with.
        bitmap.matrix = PictureMatrix{50, 0, 0, 50, 12.5f, 12.5f};
        AddBitmap(&picture, bitmap);
        Image image;
        ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
        ExpectPixel(image, 1, 1, 255, 0, 0);
        ExpectPixel(image, 8, 1, 0, 255, 0);
        ExpectPixel(image, 1, 8, 0, 0, 255);
        ExpectPixel(image, 8, 8, 255, 255, 255);
        ExpectPixel(image, 0, 0, 255, 255, 255);  // outside: the page
        ExpectPixel(image, 9, 5, 255, 255, 255);
    }
    {
        // A quarter turn clockwise on the page: bitmap x runs down, y runs left.
        Picture picture = TenByTen();
        // Here the page's x is 112.5 - 50 y and its y is 12.5 + 50 x, with x and y in the bitmap.
        // The red pixel therefore lands on columns 5 to 8 and rows 1 to 4, the top right.
        bitmap.matrix = PictureMatrix{0, 50, -50, 0, 112.5f, 12.5f};
        AddBitmap(&picture, bitmap);
        Image image;
        ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
        ExpectPixel(image, 8, 1, 255, 0, 0);    // bitmap (0, 0)
        ExpectPixel(image, 8, 8, 0, 255, 0);    // bitmap (1, 0)
        ExpectPixel(image, 1, 1, 0, 0, 255);    // bitmap (0, 1)
        ExpectPixel(image, 1, 8, 255, 255, 255);
    }
    {
        // Reduced: 8 x 8 pixels of alternating black and white into 2 x 2
        // canvas pixels average to grey.
        Picture picture = TenByTen();
        PictureBitmap fine;
        fine.width = fine.height = 8;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t v = (x + y) % 2 ? 255 : 0;
                fine.pixels.insert(fine.pixels.end(), {v, v, v});
            }
        }
        // The bitmap is 25 units wide, two canvas pixels, so 4 x 4 bitmap pixels share one canvas
        // pixel: eight black and eight white, 127.5 on average. Taking a single sample would give
        // 0 or 255, far outside the tolerance of 10.
        fine.matrix = PictureMatrix{3.125f, 0, 0, 3.125f, 0, 0};
        AddBitmap(&picture, fine);
        Image image;
        ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
        ExpectPixel(image, 0, 0, 128, 128, 128, 10);
        ExpectPixel(image, 1, 1, 128, 128, 128, 10);
    }
}

TEST(RasterRenderer, IgnoresBrokenBitmaps)
{
    // The page stays white, and the short bitmap's bytes are zero, that is black, so any part of
    // it that was drawn would show.
    Picture picture = TenByTen();
    PictureBitmap shortRows;
    shortRows.width = 4;
    shortRows.height = 4;
    shortRows.pixels.assign(10, 0);  // fewer bytes than 4 x 4 x 3
    shortRows.matrix = PictureMatrix{10, 0, 0, 10, 0, 0};
    AddBitmap(&picture, shortRows);
    PictureBitmap flat = Checkers(4, 4);
    flat.matrix = PictureMatrix{0, 0, 0, 0, 0, 0};  // singular
    AddBitmap(&picture, flat);
    picture.objects.push_back(PictureObject{OBJECT_PATH, 99});  // no such path
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // Fatal, so that a wrong picture stops at its first bad byte and does not report hundreds.
        ASSERT_EQ(image.pixels[i], 255);
    }
}

TEST(RasterRenderer, LinearGradientRunsFromStartToEnd)
{
    Picture picture = TenByTen();
    // Only the shape is taken from Filled; the brush kind set next replaces the solid colour with
    // the gradient.
    PicturePath path = Filled(Polygon({{0, 0}, {125, 0}, {125, 125}, {0, 125}}), PictureColor{});
    path.brush.kind = BRUSH_GRADIENT;
    path.brush.gradientStart = {12.5f, 0};
    path.brush.gradientEnd = {112.5f, 0};
    path.brush.stops = {{0, PictureColor{0, 0, 0, 255}}, {1, PictureColor{200, 100, 0, 255}}};
    AddPath(&picture, path);
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    ExpectPixel(image, 0, 3, 0, 0, 0);        // before the start: the first colour
    // 0.5625 * 200 = 112.5 is expected as 113, and 0.5625 * 100 = 56.25 as 56, so values are
    // rounded, with a half going up.
    ExpectPixel(image, 5, 3, 113, 56, 0);     // centre 5.5 of 1 to 9: 0.5625 of the way
    ExpectPixel(image, 9, 3, 200, 100, 0);    // past the end: the last colour
}

TEST(RasterRenderer, TextInksAroundItsAnchor)
{
    Picture picture = EmptyPicture(12000, 2400);  // 960 x 192
    PictureText text;
    text.text = "WPG";
    text.size = 600;  // 48 pixels
    // The anchor of 1200 units is 96 pixels from the left and from the top.
    text.matrix = PictureMatrix{1, 0, 0, 1, 1200, 1200};
    AddText(&picture, text);
    Image image;
    ASSERT_EQ(RenderPictureRaster(picture, RasterSize{}, &image), RenderStatus::Ok);
    // The bounds start inside out, so the first inked pixel sets all four. If nothing is drawn
    // they keep these values and the checks below fail.
    int32_t minX = image.width, maxX = -1, minY = image.height, maxY = -1;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            // Counts pixels at least about half dark, so faint anti-aliased edges do not widen the
            // box.
            if (Pixel(image, x, y)[0] < 128) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // Three capitals 0.6 em apart from x = 96, standing on the baseline at
    // y = 96, 0.7 em tall.
    EXPECT_NEAR(minX, 96 + 4.8, 3);
    // Each letter advances 0.6 * 48 = 28.8 pixels, so the third starts at 153.6, and its ink ends
    // half an em further, near 177.6.
    EXPECT_NEAR(maxX, 96 + 2 * 28.8 + 24, 3);
    EXPECT_NEAR(maxY, 96, 3);
    // y grows downwards, so the tops of the letters are the smallest y: 96 - 33.6 = 62.4.
    EXPECT_NEAR(minY, 96 - 0.7 * 48, 3);
}

}  // namespace
