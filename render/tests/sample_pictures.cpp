/*
 * Builds small pictures in memory for the render tests. A shape function returns one subpath,
 * Filled or Stroked wraps it in a path, and the Add functions append the finished item to the
 * picture. An item goes into the list for its kind, and an entry with its index goes into the
 * common object list, whose order is the drawing order. ComparisonPictures combines these steps
 * into named samples that put fills, strokes, gradients and bitmaps to work.
 */
#include "render/tests/sample_pictures.h"

// Units per inch and background stay at their defaults; a test that needs others sets them on the
// result.
Picture EmptyPicture(float width, float height)
{
    Picture p;
    p.version = 2;
    p.page.width = width;
    p.page.height = height;
    return p;
}

// Needs at least one point, as front() on an empty vector is undefined. The first point becomes
// the start and the others one segment each; the edge back to the start is left to the closed
// flag.
PictureSubpath Polygon(const std::vector<PicturePoint>& points, bool closed)
{
    PictureSubpath sub;
    sub.start = points.front();
    for (size_t i = 1; i < points.size(); ++i) {
        PictureSegment s;
        s.end = points[i];
        sub.segments.push_back(s);
    }
    sub.closed = closed;
    return sub;
}

// Four cubic curves, one for each quarter, starting at the rightmost point and going through the
// largest y first, which is clockwise on the page. Control points lie 0.5523 of a radius from the
// curve's ends, the usual approximation of a quarter circle. For radii 500 and 350 around (1700,
// 600) the first curve leaves (2200, 600) towards (2200, 793.3) and ends at (1700, 950).
PictureSubpath Ellipse(float cx, float cy, float rx, float ry)
{
    const float k = 0.5523f;
    PictureSubpath sub;
    sub.start = {cx + rx, cy};
    auto cubic = [&](PicturePoint c1, PicturePoint c2, PicturePoint e) {
        PictureSegment s;
        s.kind = SEGMENT_CUBIC;
        s.control1 = c1;
        s.control2 = c2;
        s.end = e;
        sub.segments.push_back(s);
    };
    cubic({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    cubic({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    cubic({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    cubic({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    sub.closed = true;
    return sub;
}

// The pen keeps its defaults, so a caller that wants an outline as well sets the pen on the
// result.
PicturePath Filled(PictureSubpath sub, PictureColor color)
{
    PicturePath path;
    path.subpaths.push_back(std::move(sub));
    path.brush.kind = BRUSH_SOLID;
    path.brush.color = color;
    return path;
}

// The counterpart of Filled: the brush keeps its defaults. A width of 0 asks for a hairline.
PicturePath Stroked(PictureSubpath sub, PictureColor color, float width)
{
    PicturePath path;
    path.subpaths.push_back(std::move(sub));
    path.pen.visible = true;
    path.pen.color = color;
    path.pen.width = width;
    return path;
}

void AddPath(Picture* picture, PicturePath path)
{
    // The index is the list's size before the item is added, so this line has to come first: after
    // the push it would point one past the new path. The two functions below depend on the same
    // order.
    picture->objects.push_back(PictureObject{OBJECT_PATH, static_cast<uint32_t>(picture->paths.size())});
    picture->paths.push_back(std::move(path));
}

void AddBitmap(Picture* picture, PictureBitmap bitmap)
{
    picture->objects.push_back(PictureObject{OBJECT_BITMAP, static_cast<uint32_t>(picture->bitmaps.size())});
    picture->bitmaps.push_back(std::move(bitmap));
}

void AddText(Picture* picture, PictureText text)
{
    picture->objects.push_back(PictureObject{OBJECT_TEXT, static_cast<uint32_t>(picture->texts.size())});
    picture->texts.push_back(std::move(text));
}

PictureBitmap Checkers(uint32_t width, uint32_t height)
{
    PictureBitmap b;
    b.width = width;
    b.height = height;
    b.channels = 3;
    static const uint8_t COLORS[4][3] = {{200, 30, 30}, {30, 160, 40}, {40, 60, 200}, {240, 220, 40}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Squares of 4 x 4 pixels. Each row of squares starts two colours further on: 0 1 2 3,
            // then 2 3 0 1, then 0 again. A bitmap of at most 4 x 4 pixels is therefore a single
            // colour.
            const uint8_t* c = COLORS[((x / 4) + 2 * (y / 4)) % 4];
            b.pixels.insert(b.pixels.end(), c, c + 3);
        }
    }
    return b;
}

std::vector<SamplePicture> ComparisonPictures()
{
    std::vector<SamplePicture> out;
    const PictureColor red{200, 20, 20, 255}, blue{20, 40, 190, 255}, green{20, 150, 50, 255},
        black{0, 0, 0, 255};
    {
        Picture p = EmptyPicture(2400, 1800);
        AddPath(&p, Filled(Polygon({{100, 100}, {1100, 150}, {600, 1000}}), red));
        AddPath(&p, Filled(Ellipse(1700, 600, 500, 350), blue));
        // The five edges cross, and the path winds twice around the middle: the non-zero rule
        // fills it, the even-odd rule leaves it open.
        PicturePath star = Filled(Polygon({{300, 1700}, {700, 1100}, {1100, 1700}, {200, 1300}, {1200, 1300}}), green);
        AddPath(&p, star);
        star.fillRule = FILL_NON_ZERO;
        for (PictureSubpath& s : star.subpaths) {
            s.start.x += 1100;
            for (PictureSegment& seg : s.segments) {
                // Moving the end points is enough because these segments are straight; curves
                // would need their control points moved too. The rightmost point goes from 1200 to
                // 2300, still on the page.
                seg.end.x += 1100;
            }
        }
        AddPath(&p, star);
        out.push_back({"filled shapes and fill rules", p});
    }
    {
        Picture p = EmptyPicture(2400, 1800);
        const PictureLineCap caps[3] = {CAP_BUTT, CAP_ROUND, CAP_SQUARE};
        const PictureLineJoin joins[3] = {JOIN_MITER, JOIN_ROUND, JOIN_BEVEL};
        for (int i = 0; i < 3; ++i) {
            // An open wedge with two ends and one corner, so a single path shows both a cap and a
            // join. The three stand 700 units apart.
            PicturePath path = Stroked(Polygon({{200.0f + 700 * i, 700}, {450.0f + 700 * i, 200}, {700.0f + 700 * i, 700}}, false), black, 90);
            path.pen.cap = caps[i];
            path.pen.join = joins[i];
            AddPath(&p, path);
        }
        // Miters: one inside the limit (40 degrees), one past it (10 degrees).
        PicturePath sharp = Stroked(Polygon({{150, 880}, {1000, 780}, {150, 680}}, false), green, 40);
        AddPath(&p, sharp);
        PicturePath sharper = Stroked(Polygon({{2300, 860}, {1300, 780}, {2300, 700}}, false), green, 40);
        AddPath(&p, sharper);
        PicturePath dashed = Stroked(Polygon({{200, 1000}, {2200, 1000}, {2200, 1600}, {200, 1600}}), blue, 40);
        dashed.pen.dashes = {150, 80};
        AddPath(&p, dashed);
        PicturePath hair = Stroked(Polygon({{300, 1300}, {2100, 1450}}, false), red, 0);
        AddPath(&p, hair);
        PicturePath both = Filled(Ellipse(1200, 1300, 300, 150), PictureColor{250, 200, 30, 255});
        both.pen.visible = true;
        both.pen.width = 30;
        both.pen.color = green;
        AddPath(&p, both);
        out.push_back({"strokes, caps, joins and dashes", p});
    }
    {
        Picture p = EmptyPicture(2400, 1800);
        PicturePath lin = Filled(Polygon({{100, 100}, {1100, 100}, {1100, 1700}, {100, 1700}}), red);
        lin.brush.kind = BRUSH_GRADIENT;
        // Runs from corner to corner, so the colour changes along both axes. The middle stop at
        // 0.6 falls at (700, 1060).
        lin.brush.gradientStart = {100, 100};
        lin.brush.gradientEnd = {1100, 1700};
        lin.brush.stops = {{0, red}, {0.6f, PictureColor{250, 240, 60, 255}}, {1, blue}};
        AddPath(&p, lin);
        PicturePath rad = Filled(Ellipse(1750, 900, 550, 700), red);
        rad.brush.kind = BRUSH_GRADIENT;
        rad.brush.gradientKind = GRADIENT_RADIAL;
        rad.brush.gradientStart = {1750, 900};
        // The end lies 700 below the centre, at the lowest point of the ellipse.
        rad.brush.gradientEnd = {1750, 1600};
        rad.brush.stops = {{0, PictureColor{255, 255, 255, 255}}, {1, green}};
        AddPath(&p, rad);
        // Lies across the linear gradient, the bare page and the ellipse, so one colour is blended
        // with three kinds of ground.
        PicturePath glass = Filled(Polygon({{600, 300}, {2000, 300}, {2000, 700}, {600, 700}}), PictureColor{0, 0, 200, 128});
        AddPath(&p, glass);
        out.push_back({"gradients and translucency", p});
    }
    {
        Picture p = EmptyPicture(2400, 1800);
        PictureBitmap upright = Checkers(16, 12);
        upright.matrix = PictureMatrix{50, 0, 0, 50, 100, 100};
        AddBitmap(&p, upright);
        // The matrix below maps 32 pixels of bitmap x to y from 300 to 1100, and bitmap y to x
        // from 2200 back to 1240.
        PictureBitmap turned = Checkers(32, 32);
        // A quarter turn and a stretch: pixel space x runs down the page.
        turned.matrix = PictureMatrix{0, 25, -30, 0, 2200, 300};
        AddBitmap(&p, turned);
        PictureBitmap small = Checkers(64, 64);
        // 64 pixels of 6 units each cover 384 units a side, from (1100, 1300) to (1484, 1684).
        small.matrix = PictureMatrix{6, 0, 0, 6, 1100, 1300};
        AddBitmap(&p, small);
        out.push_back({"bitmaps through matrices", p});
    }
    return out;
}
