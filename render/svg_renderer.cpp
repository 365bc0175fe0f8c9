/*
 * Builds one SVG document in a single string, front to back. RenderPictureSvg checks the page,
 * writes the root element and the background, then walks the picture's objects in order and hands
 * them to WritePath, WriteBitmap or WriteText. These share one SvgWriter, which carries the output
 * string, the precision, the hairline width and the next free id. A path filled with a gradient or
 * pattern has that definition written just ahead of it and refers to it by id. A bitmap that can't
 * be encoded is dropped before any of its element is written, and an unusable gradient or pattern
 * falls back to a plain colour.
 */
#include "render/svg_renderer.h"

#include <cmath>
#include <vector>

#include "render/memory_png.h"
#include "render/svg_text.h"

namespace {

// The limit is on the product of the sides: a 128 x 32 tile is still a pattern, a 128 x 33 one
// isn't. As a run of cells costs at most one rectangle each, it also bounds the output at 4096
// rectangles a pattern.
constexpr uint32_t MAX_PATTERN_CELLS = 64 * 64;  // larger tiles: their average colour

struct SvgWriter {
    std::string* out;
    // For coordinates and lengths only. Opacities, gradient offsets and the linear part of a
    // matrix use a fixed, finer precision.
    int32_t decimals;
    double hairline;  // page units: 1/96 inch, one pixel at the raster's default resolution
    // Shared by gradients and patterns, and raised once for each definition written, so no number
    // occurs twice in a document.
    uint32_t nextId = 0;

    void Number(double v) { AppendNumber(out, v, decimals); }
    void Text(const char* s) { out->append(s); }
    void Attribute(const char* name, double v)
    {
        out->push_back(' ');
        out->append(name);
        out->append("=\"");
        Number(v);
        out->push_back('"');
    }
    void Color(const PictureColor& c) { AppendHexColor(out, c.r, c.g, c.b); }
    // Writes nothing at 255, since SVG's default opacity is 1. Otherwise the byte becomes a
    // fraction: 128 gives 128 / 255 = 0.50196, written as 0.502.
    void Opacity(const char* name, uint8_t alpha)
    {
        if (alpha != 255) {
            out->push_back(' ');
            out->append(name);
            out->append("=\"");
            AppendNumber(out, alpha / 255.0, 4);
            out->push_back('"');
        }
    }
    // SVG's order: x' = a x + c y + e and y' = b x + d y + f. The first four are factors, so their
    // rounding error grows with the coordinate: a scale off by 0.005 moves a point at 1000 by 5
    // units. Hence 6 places for them, while e and f are plain offsets and take the document's
    // precision.
    void Matrix(const PictureMatrix& m)
    {
        Text(" transform=\"matrix(");
        AppendNumber(out, m.a, 6);
        Text(" ");
        AppendNumber(out, m.b, 6);
        Text(" ");
        AppendNumber(out, m.c, 6);
        Text(" ");
        AppendNumber(out, m.d, 6);
        Text(" ");
        Number(m.e);
        Text(" ");
        Number(m.f);
        Text(")\"");
    }
};

// Uses absolute commands throughout, so rounding one point doesn't shift those after it. Curves
// stay cubics rather than being flattened, and a path without subpaths yields an empty string.
void WritePathData(SvgWriter* w, const PicturePath& path)
{
    bool first = true;
    for (const PictureSubpath& sub : path.subpaths) {
        w->Text(first ? "M" : " M");
        first = false;
        w->Number(sub.start.x);
        w->Text(" ");
        w->Number(sub.start.y);
        for (const PictureSegment& s : sub.segments) {
            if (s.kind == SEGMENT_CUBIC) {
                w->Text(" C");
                w->Number(s.control1.x);
                w->Text(" ");
                w->Number(s.control1.y);
                w->Text(" ");
                w->Number(s.control2.x);
                w->Text(" ");
                w->Number(s.control2.y);
                w->Text(" ");
            } else {
                w->Text(" L");
            }
            w->Number(s.end.x);
            w->Text(" ");
            w->Number(s.end.y);
        }
        // Z makes the stroke join the last point to the first; without it both ends would get
        // caps, even if they coincide.
        if (sub.closed) {
            w->Text(" Z");
        }
    }
}

// The tile as rectangles, runs of one colour a row, in a <pattern>.
void WritePattern(SvgWriter* w, const PictureBrush& brush, uint32_t id)
{
    // Relies on the checks in WritePath: a finite cell size above zero and exactly width times
    // height colours in the tile, which is indexed here without further tests.
    const double cell = brush.tilePixelSize;
    w->Text("<defs><pattern id=\"p");
    w->out->append(std::to_string(id));
    w->Text("\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\"");
    w->Attribute("width", cell * brush.tileWidth);
    w->Attribute("height", cell * brush.tileHeight);
    w->Text(">");
    for (uint32_t row = 0; row < brush.tileHeight; ++row) {
        uint32_t col = 0;
        while (col < brush.tileWidth) {
            const PictureColor& c = brush.tile[static_cast<size_t>(row) * brush.tileWidth + col];
            // The run covers the cells from col up to, but not including, end. A row A A B gives a
            // rectangle two cells wide at 0 and one a single cell wide at 2. Alpha counts as part
            // of the colour, so runs that differ only in opacity stay apart.
            uint32_t end = col + 1;
            while (end < brush.tileWidth) {
                const PictureColor& d = brush.tile[static_cast<size_t>(row) * brush.tileWidth + end];
                if (d.r != c.r || d.g != c.g || d.b != c.b || d.a != c.a) {
                    break;
                }
                ++end;
            }
            // Cells with zero alpha get no rectangle, which leaves the pattern transparent there.
            if (c.a != 0) {
                w->Text("<rect");
                w->Attribute("x", cell * col);
                w->Attribute("y", cell * row);
                w->Attribute("width", cell * (end - col));
                w->Attribute("height", cell);
                w->Text(" fill=\"");
                w->Color(c);
                w->Text("\"");
                w->Opacity("fill-opacity", c.a);
                w->Text("/>");
            }
            col = end;
        }
    }
    w->Text("</pattern></defs>\n");
}

void WriteGradient(SvgWriter* w, const PictureBrush& brush, uint32_t id)
{
    // Any kind other than linear is written as radial.
    const bool radial = brush.gradientKind != GRADIENT_LINEAR;
    w->Text(radial ? "<defs><radialGradient id=\"g" : "<defs><linearGradient id=\"g");
    w->out->append(std::to_string(id));
    // Puts the gradient's points in the same page units as the path; SVG's default would read them
    // as fractions of the shape's bounding box.
    w->Text("\" gradientUnits=\"userSpaceOnUse\"");
    if (radial) {
        // The start point is the centre and the end point lies on the outer circle, so the radius
        // is their distance: from (10, 10) to (13, 14) it is 5.
        const double dx = brush.gradientEnd.x - brush.gradientStart.x;
        const double dy = brush.gradientEnd.y - brush.gradientStart.y;
        w->Attribute("cx", brush.gradientStart.x);
        w->Attribute("cy", brush.gradientStart.y);
        w->Attribute("r", std::sqrt(dx * dx + dy * dy));
    } else {
        w->Attribute("x1", brush.gradientStart.x);
        w->Attribute("y1", brush.gradientStart.y);
        w->Attribute("x2", brush.gradientEnd.x);
        w->Attribute("y2", brush.gradientEnd.y);
    }
    w->Text(">");
    for (const PictureGradientStop& s : brush.stops) {
        w->Text("<stop offset=\"");
        AppendNumber(w->out, s.offset, 4);
        w->Text("\" stop-color=\"");
        w->Color(s.color);
        w->Text("\"");
        w->Opacity("stop-opacity", s.color.a);
        w->Text("/>");
    }
    w->Text(radial ? "</radialGradient></defs>\n" : "</linearGradient></defs>\n");
}

void WritePath(SvgWriter* w, const PicturePath& path)
{
    const PictureBrush& brush = path.brush;
    std::string fill;
    uint8_t fillAlpha = 255;
    // The cases run from the most specific to the plainest. A gradient without stops, or a pattern
    // whose tile is empty, too large or of the wrong length, drops through to the brush's single
    // colour. The cell count is multiplied in 64 bits because 65536 x 65536 would wrap to 0 in 32
    // and pass the limit.
    if (brush.kind == BRUSH_GRADIENT && !brush.stops.empty()) {
        // The definition goes straight to the output, so it has to be complete before the path
        // element is opened below. fillAlpha stays 255, as the stops carry their own opacity.
        const uint32_t id = w->nextId++;
        WriteGradient(w, brush, id);
        fill = "url(#g" + std::to_string(id) + ")";
    } else if (brush.kind == BRUSH_PATTERN && brush.tileWidth > 0 && brush.tileHeight > 0 &&
               brush.tilePixelSize > 0 && std::isfinite(brush.tilePixelSize) &&
               static_cast<uint64_t>(brush.tileWidth) * brush.tileHeight <= MAX_PATTERN_CELLS &&
               brush.tile.size() == static_cast<size_t>(brush.tileWidth) * brush.tileHeight) {
        const uint32_t id = w->nextId++;
        WritePattern(w, brush, id);
        fill = "url(#p" + std::to_string(id) + ")";
    } else if (brush.kind != BRUSH_NONE) {
        AppendHexColor(&fill, brush.color.r, brush.color.g, brush.color.b);
        fillAlpha = brush.color.a;
    } else {
        fill = "none";
    }
    w->Text("<path d=\"");
    WritePathData(w, path);
    w->Text("\" fill=\"");
    w->out->append(fill);
    w->Text("\"");
    w->Opacity("fill-opacity", fillAlpha);
    if (brush.kind != BRUSH_NONE) {
        w->Text(path.fillRule == FILL_NON_ZERO ? " fill-rule=\"nonzero\"" : " fill-rule=\"evenodd\"");
    }
    const PicturePen& pen = path.pen;
    if (!pen.visible) {
        w->Text(" stroke=\"none\"/>\n");
        return;
    }
    w->Text(" stroke=\"");
    w->Color(pen.color);
    w->Text("\"");
    w->Opacity("stroke-opacity", pen.color.a);
    // A width of zero or less, or one that isn't a number, fails the comparison and gets the
    // hairline.
    w->Attribute("stroke-width", pen.width > 0 ? pen.width : w->hairline);
    // Butt caps and miter joins are SVG's defaults and are left unwritten, as is the miter limit,
    // whose default of 4 equals the stroker's MITER_LIMIT.
    if (pen.cap == CAP_ROUND) {
        w->Text(" stroke-linecap=\"round\"");
    } else if (pen.cap == CAP_SQUARE) {
        w->Text(" stroke-linecap=\"square\"");
    }
    if (pen.join == JOIN_ROUND) {
        w->Text(" stroke-linejoin=\"round\"");
    } else if (pen.join == JOIN_BEVEL) {
        w->Text(" stroke-linejoin=\"bevel\"");
    }
    // The same test of a usable pattern as the raster's stroker.
    double sum = 0;
    // One negative or non-finite entry spoils the whole list, and a list of zeros has no length to
    // step along; either way the stroke stays solid.
    bool usable = !pen.dashes.empty();
    for (float d : pen.dashes) {
        usable = usable && std::isfinite(d) && d >= 0;
        sum += d;
    }
    if (usable && sum > 0) {
        w->Text(" stroke-dasharray=\"");
        for (size_t i = 0; i < pen.dashes.size(); ++i) {
            if (i > 0) {
                w->Text(" ");
            }
            w->Number(pen.dashes[i]);
        }
        w->Text("\"");
    }
    w->Text("/>\n");
}

void WriteBitmap(SvgWriter* w, const PictureBitmap& bitmap)
{
    // The encoder receives a bare pointer without a length, so the buffer has to match the
    // dimensions exactly before the call.
    if (bitmap.width == 0 || bitmap.height == 0 || (bitmap.channels != 3 && bitmap.channels != 4) ||
        bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height * bitmap.channels) {
        return;
    }
    std::vector<uint8_t> png;
    if (!EncodeMemoryPng(bitmap.width, bitmap.height, bitmap.channels, bitmap.pixels.data(), &png)) {
        return;
    }
    // One pixel is one unit here, and the matrix alone places and scales the image on the page.
    w->Text("<image x=\"0\" y=\"0\"");
    w->Attribute("width", bitmap.width);
    w->Attribute("height", bitmap.height);
    w->Text(" preserveAspectRatio=\"none\"");
    w->Matrix(bitmap.matrix);
    w->Text(" xlink:href=\"data:image/png;base64,");
    AppendBase64(w->out, png.data(), png.size());
    w->Text("\"/>\n");
}

// A font name as a quoted CSS family: characters that would end the quote
// or the list are left out.
std::string FontFamily(const std::string& font)
{
    // A name "Foo, Bar" comes out as 'Foo Bar', sans-serif. The & and angle brackets may stay,
    // because WriteText passes the result through AppendEscaped. An empty name, or one made up of
    // dropped characters, leaves just the generic family.
    std::string name;
    for (char c : font) {
        if (c != '\'' && c != '"' && c != '\\' && c != ',' && c != ';') {
            name.push_back(c);
        }
    }
    return name.empty() ? "sans-serif" : "'" + name + "', sans-serif";
}

void WriteText(SvgWriter* w, const PictureText& text)
{
    // The text is anchored at the origin and moved by its matrix, which scales the font size as
    // well.
    w->Text("<text x=\"0\" y=\"0\"");
    w->Matrix(text.matrix);
    w->Text(" font-family=\"");
    AppendEscaped(w->out, FontFamily(text.font));
    w->Text("\"");
    w->Attribute("font-size", text.size);
    if (text.bold) {
        w->Text(" font-weight=\"bold\"");
    }
    if (text.italic) {
        w->Text(" font-style=\"italic\"");
    }
    if (text.align == TEXT_ALIGN_CENTER) {
        w->Text(" text-anchor=\"middle\"");
    } else if (text.align == TEXT_ALIGN_END) {
        w->Text(" text-anchor=\"end\"");
    }
    w->Text(" fill=\"");
    w->Color(text.color);
    w->Text("\"");
    w->Opacity("fill-opacity", text.color.a);
    // Without this, SVG would collapse runs of spaces and trim those at the ends.
    w->Text(" xml:space=\"preserve\">");
    AppendEscaped(w->out, text.text);
    w->Text("</text>\n");
}

}  // namespace

RenderStatus RenderPictureSvg(const Picture& picture, const SvgOptions& options, std::string* out)
{
    const PicturePage& page = picture.page;
    // Written as !(x > 0) so that NaN fails too; the isfinite tests then catch infinity. All four
    // values are divided by or written below, and out keeps its old content on this return.
    if (!(page.width > 0) || !(page.height > 0) || !(page.unitsPerInchX > 0) || !(page.unitsPerInchY > 0) ||
        !std::isfinite(page.width) || !std::isfinite(page.height) || !std::isfinite(page.unitsPerInchX) ||
        !std::isfinite(page.unitsPerInchY)) {
        return RenderStatus::NoPage;
    }
    out->clear();
    // A stroke has one width but the page may have two resolutions, so the hairline uses their
    // mean: with 1440 units an inch both ways and 96 dpi it is 1440 / 96 = 15 units.
    SvgWriter w{out, options.decimals, (page.unitsPerInchX + page.unitsPerInchY) / 2.0 / RASTER_DEFAULT_DPI};
    w.Text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
           "width=\"");
    // 12240 units at 1440 an inch give 8.5in. The viewBox maps page units onto this size, so the
    // coordinates below need no conversion.
    AppendNumber(out, page.width / page.unitsPerInchX, 4);
    w.Text("in\" height=\"");
    AppendNumber(out, page.height / page.unitsPerInchY, 4);
    w.Text("in\" viewBox=\"0 0 ");
    w.Number(page.width);
    w.Text(" ");
    w.Number(page.height);
    w.Text("\">\n");
    if (page.hasBackground) {
        w.Text("<rect x=\"0\" y=\"0\"");
        w.Attribute("width", page.width);
        w.Attribute("height", page.height);
        w.Text(" fill=\"");
        w.Color(page.background);
        w.Text("\"");
        w.Opacity("fill-opacity", page.background.a);
        w.Text("/>\n");
    }
    // Document order is paint order in SVG: later objects cover earlier ones, and the background
    // above lies under them all. An object whose index is out of range is passed over, and the
    // status is still Ok.
    for (const PictureObject& object : picture.objects) {
        if (object.kind == OBJECT_PATH && object.index < picture.paths.size()) {
            WritePath(&w, picture.paths[object.index]);
        } else if (object.kind == OBJECT_BITMAP && object.index < picture.bitmaps.size()) {
            WriteBitmap(&w, picture.bitmaps[object.index]);
        } else if (object.kind == OBJECT_TEXT && object.index < picture.texts.size()) {
            WriteText(&w, picture.texts[object.index]);
        } else if (object.kind == OBJECT_NOTE) {
            w.Text("<!-- embedded PostScript, not drawn -->\n");
        }
    }
    w.Text("</svg>\n");
    return RenderStatus::Ok;
}
