/*
 * Turns a picture's objects into filled contours on a canvas and hands the canvas's pixels over as
 * an RGB image. RasterDimensions settles the size first; RenderPictureRaster then sets up one
 * Drawing, which the path, bitmap and text routines share, and paints the objects in list order.
 * Paths are flattened and texts laid out as polylines in page units, and strokes are outlined
 * there too; contours are mapped to pixels just before FillContours. Bitmaps go straight to pixel
 * space through their own matrix joined with the page's.
 */
#include "render/raster_renderer.h"

#include <cmath>

#include "render/bitmap_paint.h"
#include "render/coverage_fill.h"
#include "render/curve_flattening.h"
#include "render/gradient_paint.h"
#include "render/raster_canvas.h"
#include "render/stroke_font.h"
#include "render/stroker.h"

using namespace wpghost;

namespace {

constexpr double TOLERANCE_PIXELS = 0.1;  // how far flattened curves may stray

Rgba ToRgba(const PictureColor& c)
{
    return Rgba{c.r, c.g, c.b, c.a};
}

RPoint ToPoint(const PicturePoint& p)
{
    return RPoint{p.x, p.y};
}

RMatrix ToMatrix(const PictureMatrix& m)
{
    return RMatrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

// The state of one rendering. The two matrices must stay inverses of each other: shapes go to
// pixels through the first, shaders look back to the page through the second.
struct Drawing {
    Canvas canvas;
    RMatrix pageToPixel;
    RMatrix pixelToPage;
    double tolerance = 0;  // page units
    double hairline = 0;   // page units: 1/96 inch, as the SVG draws it
    double pageWidth = 0;  // page units
    double pageHeight = 0;
};

// Gives one polyline per subpath, in page units. A subpath without segments still yields its start
// point, which the stroker can show as a dot when the cap is round or square.
std::vector<Polyline> Flatten(const PicturePath& path, double tolerance)
{
    std::vector<Polyline> lines;
    for (const PictureSubpath& sub : path.subpaths) {
        Polyline line;
        line.closed = sub.closed;
        RPoint at = ToPoint(sub.start);
        line.points.push_back(at);
        for (const PictureSegment& s : sub.segments) {
            const RPoint end = ToPoint(s.end);
            if (s.kind == SEGMENT_CUBIC) {
                FlattenCubic(at, ToPoint(s.control1), ToPoint(s.control2), end, tolerance, &line.points);
            } else {
                line.points.push_back(end);
            }
            // Each segment stores no start of its own; it begins where the one before it ended.
            at = end;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void MapContours(const RMatrix& m, Contours* contours)
{
    for (Contour& c : *contours) {
        for (RPoint& p : c) {
            p = Apply(m, p);
        }
    }
}

// Whether a polyline, widened by margin, can reach the page (0, 0) to (width, height).
bool MayShow(const Polyline& line, double margin, double width, double height)
{
    // Starting from the infinities makes a polyline without points fail the test below, and fmin
    // and fmax pass over NaN coordinates.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const RPoint& p : line.points) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    return maxX + margin >= 0 && minX - margin <= width && maxY + margin >= 0 && minY - margin <= height;
}

// Outlines the lines in page units and maps the outlines afterwards, so that a page scaled
// unequally in x and y stretches the pen as well. The style comes by value because its tolerance
// is replaced here.
void Stroke(Drawing* drawing, const std::vector<Polyline>& lines, StrokeStyle style, Rgba color)
{
    style.tolerance = drawing->tolerance;
    // Only the lines that can reach the page are stroked.
    std::vector<Polyline> shown;
    for (const Polyline& line : lines) {
        // The margin is the whole width although the sides lie only half of it away: the corners
        // of a square cap reach about 0.71 of the width from the end point.
        if (MayShow(line, style.width, drawing->pageWidth, drawing->pageHeight)) {
            shown.push_back(line);
        }
    }
    Contours contours;
    StrokePolylines(shown, style, &contours);
    MapContours(drawing->pageToPixel, &contours);
    Paint paint;
    paint.color = color;
    // The stroker winds its pieces one way so that overlaps add up; even-odd would punch holes
    // where dashes or pieces cross.
    FillContours(&drawing->canvas, contours, FillRule::NonZero, paint);
}

// Fills first and strokes second, so the pen lies over the fill's edge. Both use the same
// flattened lines; the fill treats open subpaths as closed, since a contour joins its last point
// to its first.
void DrawPath(Drawing* drawing, const PicturePath& path)
{
    const std::vector<Polyline> lines = Flatten(path, drawing->tolerance);
    const PictureBrush& brush = path.brush;
    if (brush.kind != BRUSH_NONE) {
        Contours contours;
        for (const Polyline& line : lines) {
            Contour c;
            for (const RPoint& p : line.points) {
                c.push_back(Apply(drawing->pageToPixel, p));
            }
            contours.push_back(std::move(c));
        }
        Paint paint;
        // Stays in force when no shader is set below: for a gradient without stops or a pattern
        // whose tile is unusable.
        paint.color = ToRgba(brush.color);
        std::vector<GradientStop> stops;
        for (const PictureGradientStop& s : brush.stops) {
            stops.push_back(GradientStop{s.offset, ToRgba(s.color)});
        }
        // Both shaders are built whatever the brush kind, and paint only holds a pointer to one of
        // them, so they must stay in scope until FillContours returns.
        GradientShader gradient(drawing->pixelToPage, brush.gradientKind != GRADIENT_LINEAR,
                                ToPoint(brush.gradientStart), ToPoint(brush.gradientEnd), stops);
        std::vector<Rgba> tile;
        // The tile must hold exactly one colour per cell, 64 for 8 x 8. The cast makes the product
        // a size_t instead of a narrower integer.
        const bool tileUsable = brush.tileWidth > 0 && brush.tileHeight > 0 && brush.tilePixelSize > 0 &&
                                brush.tile.size() == static_cast<size_t>(brush.tileWidth) * brush.tileHeight;
        if (brush.kind == BRUSH_PATTERN && tileUsable) {
            for (const PictureColor& c : brush.tile) {
                tile.push_back(ToRgba(c));
            }
        }
        PatternShader pattern(drawing->pixelToPage, brush.tileWidth, brush.tileHeight, brush.tilePixelSize,
                              std::move(tile));
        if (brush.kind == BRUSH_GRADIENT && !stops.empty()) {
            paint.shader = &gradient;
        } else if (brush.kind == BRUSH_PATTERN && tileUsable) {
            paint.shader = &pattern;
        }
        FillContours(&drawing->canvas, contours,
                     path.fillRule == FILL_NON_ZERO ? FillRule::NonZero : FillRule::EvenOdd, paint);
    }
    const PicturePen& pen = path.pen;
    if (pen.visible) {
        StrokeStyle style;
        // A width of zero, below zero or NaN becomes the hairline; the stroker would draw nothing
        // for it.
        style.width = pen.width > 0 ? pen.width : drawing->hairline;
        style.cap = pen.cap == CAP_ROUND ? StrokeCap::Round : pen.cap == CAP_SQUARE ? StrokeCap::Square : StrokeCap::Butt;
        style.join = pen.join == JOIN_ROUND   ? StrokeJoin::Round
                     : pen.join == JOIN_BEVEL ? StrokeJoin::Bevel
                                              : StrokeJoin::Miter;
        for (float d : pen.dashes) {
            style.dashes.push_back(d);
        }
        Stroke(drawing, lines, style, ToRgba(pen.color));
    }
}

// Fills the bitmap's outline with a shader that looks up each pixel through the inverse matrix. A
// pixel count that does not match width x height x channels draws nothing, as the view carries a
// bare pointer without a length.
void DrawBitmap(Drawing* drawing, const PictureBitmap& bitmap)
{
    if (bitmap.width == 0 || bitmap.height == 0 || (bitmap.channels != 3 && bitmap.channels != 4) ||
        bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height * bitmap.channels) {
        return;
    }
    // The order matters: the bitmap's own matrix leads to the page, and only then does the page's
    // scale apply.
    const RMatrix toPixel = Then(ToMatrix(bitmap.matrix), drawing->pageToPixel);
    RMatrix fromPixel;
    // A matrix that flattens the bitmap to a line or a point has no inverse, and nothing is drawn.
    if (!Invert(toPixel, &fromPixel)) {
        return;
    }
    BitmapView view{bitmap.width, bitmap.height, bitmap.channels, bitmap.pixels.data()};
    BitmapShader shader(view, fromPixel);
    Paint paint;
    paint.shader = &shader;
    // The outline is already in pixels, so it needs no MapContours.
    FillContours(&drawing->canvas, Contours{BitmapOutline(view, toPixel)}, FillRule::NonZero, paint);
}

void DrawText(Drawing* drawing, const PictureText& text)
{
    // The negated comparison also turns away a NaN size.
    if (!(text.size > 0) || !std::isfinite(text.size) || text.text.empty()) {
        return;
    }
    StrokeText laid = LayOutText(text.text, text.size, text.bold, text.italic);
    // Four characters at size 10 advance 24, so centred text moves by -12 and end-aligned text by
    // -24. The shift is added before the matrix, which keeps it along the baseline when the text
    // is rotated.
    const double shift = text.align == TEXT_ALIGN_CENTER ? -laid.advance / 2
                         : text.align == TEXT_ALIGN_END  ? -laid.advance
                                                         : 0.0;
    const RMatrix m = ToMatrix(text.matrix);
    for (Polyline& line : laid.lines) {
        for (RPoint& p : line.points) {
            p = Apply(m, RPoint{p.x + shift, p.y});
        }
    }
    StrokeStyle style;
    // The points are already transformed but the pen is not, so its width takes the matrix's mean
    // scale, the root of the determinant: scales of 2 and 8 give 4. A singular matrix gives width
    // 0, which strokes nothing.
    style.width = laid.strokeWidth * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    style.cap = StrokeCap::Round;
    style.join = StrokeJoin::Round;
    Stroke(drawing, laid.lines, style, ToRgba(text.color));
}

// Halves round up: 2.5 gives 3.
int64_t RoundPixels(double value)
{
    return static_cast<int64_t>(std::floor(value + 0.5));
}

}  // namespace

const char* RenderStatusText(RenderStatus status)
{
    switch (status) {
    case RenderStatus::Ok: return "ok";
    case RenderStatus::NoPage: return "the picture has no page size";
    case RenderStatus::BadSize: return "the raster size or resolution must be positive";
    case RenderStatus::TooLarge: return "the raster would be too large";
    }
    return "unknown render status";
}

// The three results are written only when the status is Ok.
RenderStatus RasterDimensions(const Picture& picture, const RasterSize& size, int32_t* width,
                              int32_t* height, int32_t* dpi)
{
    const PicturePage& page = picture.page;
    // Written as negations so that NaN fails too; the infinities need the isfinite tests.
    if (!(page.width > 0) || !(page.height > 0) || !(page.unitsPerInchX > 0) || !(page.unitsPerInchY > 0) ||
        !std::isfinite(page.width) || !std::isfinite(page.height) || !std::isfinite(page.unitsPerInchX) ||
        !std::isfinite(page.unitsPerInchY)) {
        return RenderStatus::NoPage;
    }
    const double inchesWide = static_cast<double>(page.width) / page.unitsPerInchX;
    const double inchesHigh = static_cast<double>(page.height) / page.unitsPerInchY;
    int64_t w = 0, h = 0, resolution = 0;
    // One non-zero side is enough to choose this branch, so a width without a height is BadSize.
    // The dpi is then ignored.
    if (size.width != 0 || size.height != 0) {
        if (size.width <= 0 || size.height <= 0) {
            return RenderStatus::BadSize;
        }
        w = size.width;
        h = size.height;
        // Taken from the width alone: 800 pixels across an 8 inch page are 100 dpi, whatever the
        // height.
        resolution = RoundPixels(w / inchesWide);
    } else {
        if (size.dpi < 0) {
            return RenderStatus::BadSize;
        }
        resolution = size.dpi == 0 ? RASTER_DEFAULT_DPI : size.dpi;
        const double fw = inchesWide * resolution, fh = inchesHigh * resolution;
        // Tested as doubles, before the conversion to integers could overflow. The extra 1.0
        // leaves the exact limit to the check after rounding: 32768.4 becomes 32768 and passes,
        // 32768.6 becomes 32769 and is refused there.
        if (!(fw < MAX_RASTER_SIDE + 1.0) || !(fh < MAX_RASTER_SIDE + 1.0)) {
            return RenderStatus::TooLarge;
        }
        w = RoundPixels(fw);
        h = RoundPixels(fh);
        // A page thinner than half a pixel still gets one.
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
    }
    // The area limit bites before both sides reach theirs: 8192 x 8192 is exactly
    // MAX_RASTER_PIXELS. The product is taken in 64 bits.
    if (w > MAX_RASTER_SIDE || h > MAX_RASTER_SIDE || w * h > MAX_RASTER_PIXELS) {
        return RenderStatus::TooLarge;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *dpi = static_cast<int32_t>(resolution < 1 ? 1 : resolution > 1000000 ? 1000000 : resolution);
    return RenderStatus::Ok;
}

RenderStatus RenderPictureRaster(const Picture& picture, const RasterSize& size, Image* out)
{
    int32_t width = 0, height = 0, dpi = 0;
    const RenderStatus status = RasterDimensions(picture, size, &width, &height, &dpi);
    if (status != RenderStatus::Ok) {
        return status;
    }
    Drawing drawing;
    // Taken from the rounded pixel size, not from the dpi, so the page fills the raster exactly
    // even when the request changes its proportions.
    const double sx = width / static_cast<double>(picture.page.width);
    const double sy = height / static_cast<double>(picture.page.height);
    drawing.pageToPixel = RMatrix{sx, 0, 0, sy, 0, 0};
    drawing.pixelToPage = RMatrix{1 / sx, 0, 0, 1 / sy, 0, 0};
    drawing.pageWidth = picture.page.width;
    drawing.pageHeight = picture.page.height;
    // The larger scale decides, so curves keep within the limit on both axes: at 2 pixels a unit
    // the tolerance is 0.05 units.
    drawing.tolerance = TOLERANCE_PIXELS / std::fmax(sx, sy);
    // The mean of the two resolutions over 96: 1200 units an inch make it 12.5.
    drawing.hairline = (picture.page.unitsPerInchX + picture.page.unitsPerInchY) / 2.0 / RASTER_DEFAULT_DPI;
    ResetCanvas(&drawing.canvas, width, height,
                picture.page.hasBackground ? ToRgba(picture.page.background) : Rgba{255, 255, 255, 255});
    // List order is paint order, later objects covering earlier ones. An object with an unknown
    // kind or an index beyond its list is passed over.
    for (const PictureObject& object : picture.objects) {
        if (object.kind == OBJECT_PATH && object.index < picture.paths.size()) {
            DrawPath(&drawing, picture.paths[object.index]);
        } else if (object.kind == OBJECT_BITMAP && object.index < picture.bitmaps.size()) {
            DrawBitmap(&drawing, picture.bitmaps[object.index]);
        } else if (object.kind == OBJECT_TEXT && object.index < picture.texts.size()) {
            DrawText(&drawing, picture.texts[object.index]);
        }
    }
    // Reached only on success; after a failed size check out is left as it was.
    out->width = width;
    out->height = height;
    out->xResolution = dpi;
    out->yResolution = dpi;
    out->kind = PixelKind::Rgb;
    out->palette.clear();
    out->fileDepth = 0;
    // Moved rather than copied, as the pixels can take 192 MB.
    out->pixels = std::move(drawing.canvas.rgb);
    return RenderStatus::Ok;
}
