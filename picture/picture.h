// The picture a WPG file holds, resolved for drawing: the page, then every
// object in drawing order (each later one over the earlier ones), each with
// its own absolute geometry, pen, brush and colours. Renderers draw from this
// alone; they never see a record, a palette index or a "current pen".
//
// Conventions:
// - Page space: the file's own units (page.unitsPerInchX/Y per inch), origin
//   at the top-left corner of the page, x to the right, y DOWN. The page is
//   0..page.width by 0..page.height. Inches = units / unitsPerInch.
// - Every transformation of the file (group, capsule and object matrices, the
//   version-1 transformation record) is already applied to paths. Bitmaps and
//   texts keep an affine matrix, since their pixels and glyphs cannot be
//   flattened into page space.
// - A matrix {a, b, c, d, e, f} maps (x, y) to (a*x + c*y + e, b*x + d*y + f),
//   the order SVG's matrix() takes.
// - Curves of every kind (ellipses, arcs, rounded corners, splines) are
//   already cubic Beziers: a path holds only moves, lines and cubics.
// - Colours are 8-bit RGBA, not premultiplied; alpha 255 is opaque.
// - Lengths (pen widths, dash lengths, text sizes) are in page units. A pen
//   width of 0 is a hairline: the thinnest line the output can draw.
// - Objects never reference each other; there are no groups left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PictureColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

struct PicturePoint {
    float x = 0;
    float y = 0;
};

// x' = a*x + c*y + e, y' = b*x + d*y + f.
struct PictureMatrix {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

enum PictureSegmentKind : uint8_t {
    SEGMENT_LINE = 0,   // a straight line to `end`
    SEGMENT_CUBIC = 1,  // a cubic Bezier through control1, control2 to `end`
};

struct PictureSegment {
    PictureSegmentKind kind = SEGMENT_LINE;
    PicturePoint control1;  // cubic only
    PicturePoint control2;  // cubic only
    PicturePoint end;
};

// One subpath: a move to `start`, then its segments; a closed subpath gets a
// closing line back to `start` (drawn by the renderer; it is not a segment).
struct PictureSubpath {
    PicturePoint start;
    std::vector<PictureSegment> segments;
    bool closed = false;
};

enum PictureFillRule : uint8_t {
    FILL_EVEN_ODD = 0,
    FILL_NON_ZERO = 1,
};

enum PictureLineCap : uint8_t {
    CAP_BUTT = 0,
    CAP_ROUND = 1,
    CAP_SQUARE = 2,
};

enum PictureLineJoin : uint8_t {
    JOIN_MITER = 0,
    JOIN_ROUND = 1,
    JOIN_BEVEL = 2,
};

struct PicturePen {
    bool visible = false;  // false: the object is not stroked
    PictureColor color;
    float width = 0;       // page units; 0 = hairline
    // Dash, gap, dash, gap, ... in page units; empty = solid.
    std::vector<float> dashes;
    PictureLineCap cap = CAP_BUTT;
    PictureLineJoin join = JOIN_MITER;
};

enum PictureBrushKind : uint8_t {
    BRUSH_NONE = 0,      // not filled
    BRUSH_SOLID = 1,     // filled with `color`
    BRUSH_PATTERN = 2,   // a tile repeated over the page; `color` approximates it
    BRUSH_GRADIENT = 3,  // colour stops along a line or around a centre; `color` approximates it
};

enum PictureGradientKind : uint8_t {
    GRADIENT_LINEAR = 0,       // stops run from gradientStart to gradientEnd, constant across
    GRADIENT_RADIAL = 1,       // circles around gradientStart; gradientEnd lies on the outer circle
    GRADIENT_RECTANGULAR = 2,  // nested rectangles around gradientStart (may be drawn as radial)
};

struct PictureGradientStop {
    float offset = 0;  // 0 to 1, rising
    PictureColor color;
};

struct PictureBrush {
    PictureBrushKind kind = BRUSH_NONE;
    // The fill of a solid brush; for a pattern or gradient, its average, for
    // outputs that can only draw one colour.
    PictureColor color;

    // BRUSH_PATTERN: tileWidth x tileHeight colours, top row first, one tile
    // pixel per tilePixelSize page units, tiled from the page origin.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    float tilePixelSize = 0;
    std::vector<PictureColor> tile;

    // BRUSH_GRADIENT: at least two stops; the points are in page space, set
    // from the filled object's bounds. A renderer may draw it as steps.
    PictureGradientKind gradientKind = GRADIENT_LINEAR;
    PicturePoint gradientStart;
    PicturePoint gradientEnd;
    std::vector<PictureGradientStop> stops;
};

// Lines, polylines, polygons, rectangles, ellipses, arcs, curves and compound
// polygons: all one path, filled (brush, with the fill rule) and then stroked
// (pen). Open subpaths are filled as if closed when the brush is not none.
struct PicturePath {
    std::vector<PictureSubpath> subpaths;
    PictureFillRule fillRule = FILL_EVEN_ODD;
    PicturePen pen;
    PictureBrush brush;
};

// A raster. Pixel (column, row) covers [column, column+1] x [row, row+1] of
// pixel space (row 0 the top row); `matrix` maps pixel space to page space,
// so the bitmap's corners are the images of (0,0), (width,0), (0,height) and
// (width,height). For an upright bitmap a and d are positive, b and c zero.
struct PictureBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 3;         // 3: RGB, 4: RGBA
    std::vector<uint8_t> pixels;  // width * channels bytes per row, top row first, no padding
    PictureMatrix matrix;
    // As the file stored it, for `wpg info`: bits per pixel of the indices
    // (1, 2, 4, 8) or of the colour (24), and dots per inch (0 when unknown).
    uint32_t sourceBitsPerPixel = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
};

enum PictureTextAlign : uint8_t {
    TEXT_ALIGN_START = 0,   // the text begins at the anchor
    TEXT_ALIGN_CENTER = 1,  // the text is centred on the anchor
    TEXT_ALIGN_END = 2,     // the text ends at the anchor
};

// One line of text. Text space: origin at the anchor on the baseline, x
// along the baseline, y down, in page units before `matrix`; `matrix` maps it
// to page space (e and f are the anchor's page position). In SVG:
// <text transform="matrix(...)" font-size="size">. `angle` (degrees,
// counter-clockwise as seen on the page) and `anchor` restate the matrix for
// renderers that only rotate.
struct PictureText {
    std::string text;  // UTF-8
    PicturePoint anchor;
    float angle = 0;
    float size = 0;    // em height in text-space units
    PictureMatrix matrix;
    std::string font;  // the file's font name; empty when it names none
    bool bold = false;
    bool italic = false;
    PictureTextAlign align = TEXT_ALIGN_START;
    PictureColor color;
};

enum PictureNoteKind : uint8_t {
    NOTE_POSTSCRIPT = 0,  // embedded PostScript/EPS data, kept but not drawn
    NOTE_SKIPPED = 1,     // a record of a type the reader does not draw
    NOTE_DAMAGED = 2,     // a record the reader could not use (bad length, bad values)
};

// Something the reader met but did not draw, for `-v` and `wpg check`.
struct PictureNote {
    PictureNoteKind kind = NOTE_SKIPPED;
    uint32_t recordType = 0;  // the record's type byte
    uint32_t offset = 0;      // file offset of the record's first byte
    uint32_t length = 0;      // its data length
    uint32_t count = 1;       // records of this kind and type folded into this note
    std::string text;         // what it is, in a few words
};

enum PictureObjectKind : uint8_t {
    OBJECT_PATH = 0,
    OBJECT_BITMAP = 1,
    OBJECT_TEXT = 2,
    OBJECT_NOTE = 3,  // a PostScript note, at its place in drawing order (drawn as nothing)
};

// One entry of the drawing order: which list, and the index in it.
struct PictureObject {
    PictureObjectKind kind = OBJECT_PATH;
    uint32_t index = 0;
};

struct PicturePage {
    float width = 0;   // page units
    float height = 0;
    float unitsPerInchX = 1200;
    float unitsPerInchY = 1200;
    // A page colour the file paints under everything (version 2's page
    // brush); when false the page is left as the output's background.
    bool hasBackground = false;
    PictureColor background;
};

struct Picture {
    uint32_t version = 0;  // WPG major version: 1 or 2
    PicturePage page;
    std::vector<PictureObject> objects;  // drawing order
    std::vector<PicturePath> paths;
    std::vector<PictureBitmap> bitmaps;
    std::vector<PictureText> texts;
    // Every note: the PostScript ones (also in `objects`) and the skipped and
    // damaged records (only here), in file order.
    std::vector<PictureNote> notes;
};
