// Version 2: records of class, type, extension and length. A record whose
// extension is N owns the next N logical records (a record with all it owns):
// a group its members, a compound polygon its subpaths, a bitmap its palette
// and data, a text line its characters, the start record the page settings.
// Drawing records begin with a flag word and the optional fields it announces
// (object id, angle, scale, skew, translation); a group's matrix applies to
// everything it owns, composed with each member's own.
#include <cmath>
#include <string>
#include <vector>

#include "common/portable_math.h"
#include "picture/bitmap_rows.h"
#include "picture/byte_reader.h"
#include "picture/default_palette.h"
#include "picture/reader_context.h"

namespace {

// Record types. End is handled in ReadVersion2. Bitmap data and text data have a meaning just
// inside the record that owns them; met elsewhere, they fall to the default branch of Record and
// are noted as unknown.
enum : uint8_t {
    V2_START = 0x01,
    V2_END = 0x02,
    V2_FORM_SETTINGS = 0x03,
    V2_RULER_SETTINGS = 0x04,
    V2_GRID_SETTINGS = 0x05,
    V2_COLOR_PALETTE = 0x0C,
    V2_DP_COLOR_PALETTE = 0x0D,
    V2_BITMAP_DATA = 0x0E,
    V2_TEXT_DATA = 0x0F,
    V2_OBJECT_IMAGE = 0x12,
    V2_POLYLINE = 0x15,
    V2_POLYSPLINE = 0x16,
    V2_POLYCURVE = 0x17,
    V2_RECTANGLE = 0x18,
    V2_ARC = 0x19,
    V2_COMPOUND_POLYGON = 0x1A,
    V2_BITMAP = 0x1B,
    V2_TEXT_LINE = 0x1C,
    V2_GROUP = 0x20,
    V2_OBJECT_CAPSULE = 0x21,
    V2_PEN_FORE_COLOR = 0x25,
    V2_DP_PEN_FORE_COLOR = 0x26,
    V2_PEN_BACK_COLOR = 0x27,
    V2_DP_PEN_BACK_COLOR = 0x28,
    V2_PEN_STYLE = 0x29,
    V2_PEN_PATTERN = 0x2A,
    V2_PEN_SIZE = 0x2B,
    V2_DP_PEN_SIZE = 0x2C,
    V2_LINE_CAP = 0x2D,
    V2_LINE_JOIN = 0x2E,
    V2_BRUSH_GRADIENT = 0x2F,
    V2_DP_BRUSH_GRADIENT = 0x30,
    V2_BRUSH_FORE_COLOR = 0x31,
    V2_DP_BRUSH_FORE_COLOR = 0x32,
    V2_BRUSH_BACK_COLOR = 0x33,
    V2_DP_BRUSH_BACK_COLOR = 0x34,
    V2_BRUSH_PATTERN = 0x35,
    V2_IMAGE_STATE = 0x39,
};

// The class that marks settings of the page. Under the start record it sends a brush colour to the
// page background instead of the drawing state.
constexpr uint8_t CLASS_PAGE = 3;

// The three high flags say how a path is finished. The low ones announce optional fields, which
// ReadObjectMatrix must read in its fixed order because the fields carry no tags.
constexpr uint16_t FLAG_FRAMED = 0x8000;
constexpr uint16_t FLAG_CLOSED = 0x4000;
constexpr uint16_t FLAG_FILLED = 0x2000;
constexpr uint16_t FLAG_OBJECT_ID = 0x0020;
constexpr uint16_t FLAG_ROTATION = 0x0010;
constexpr uint16_t FLAG_SCALE = 0x0008;
constexpr uint16_t FLAG_SKEW = 0x0004;
constexpr uint16_t FLAG_TRANSLATION = 0x0002;

// Dash and gap lengths of the numbered pen styles, in units; 0 is solid.
constexpr uint16_t PEN_STYLES[16][9] = {
    {0},
    {2, 218, 73},
    {2, 145, 73},
    {2, 73, 73},
    {2, 36, 36},
    {2, 18, 18},
    {2, 18, 55},
    {6, 18, 55, 18, 55, 18, 127},
    {4, 164, 55, 18, 55},
    {6, 145, 36, 138, 36, 18, 36},
    {6, 91, 55, 91, 55, 18, 55},
    {8, 91, 36, 91, 36, 18, 36, 18, 36},
    {4, 182, 73, 73, 73},
    {6, 182, 36, 55, 36, 55, 36},
    {6, 255, 73, 255, 73, 73, 73},
    {8, 273, 36, 273, 36, 55, 36, 55, 36},
};

enum FrameKind : uint8_t {
    FRAME_START,     // page settings
    FRAME_GROUP,     // members drawn through the group's matrix
    FRAME_COMPOUND,  // subpaths of one path
    FRAME_BITMAP,    // palette and pixel data
    FRAME_TEXT,      // the characters of a text line
    FRAME_SKIP,      // everything owned is skipped
};

// One open owner on the reader's stack. It collects what its members bring and is turned into an
// object by CloseFrame when owed reaches 0. Which of the later fields mean something depends on
// kind.
struct Frame {
    FrameKind kind = FRAME_SKIP;
    uint32_t owed = 0;      // logical records still to come
    Affine matrix;          // file coordinates of the members to the picture's
    uint32_t offset = 0;    // the owner's record
    uint16_t flags = 0;
    // Compound polygon: the path the subpaths go into.
    PicturePath path;
    // Bitmap: the box and what the members brought.
    double box[4] = {0, 0, 0, 0};
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    bool hasPalette = false;
    std::vector<PictureColor> palette;
    // Points into the file's bytes and owns nothing, as does textData; the context's data must
    // stay in place until the frame is closed.
    const uint8_t* bitmapData = nullptr;
    uint32_t bitmapDataSize = 0;
    uint32_t bitmapDataOffset = 0;
    // Text line.
    double textX = 0;
    double textY = 0;
    double textAngle = 0;
    uint8_t textAlign = 0;
    const uint8_t* textData = nullptr;
    uint32_t textDataSize = 0;
};

// The pen and brush that attribute records set and shapes copy. There is a single one for the
// whole file: groups do not save or restore it, so an attribute set inside a group stays in force
// after the group ends.
struct DrawingState {
    // Just the cap and join are kept up to date here; Version2Reader::Pen fills in the rest from
    // the fields below.
    PicturePen pen;
    PictureColor penColour;
    double penWidth = 1;
    uint16_t penStyle = 0;
    PictureColor brushColour;
    bool brushGradient = false;
    std::vector<PictureColor> gradientColours;
    double gradientAngle = 0;
    PictureColor paletteColours[256];
    bool hasPalette = false;
};

// The fourth byte is transparency, the reverse of alpha: 0 gives alpha 255 (opaque) and 255 gives
// alpha 0.
PictureColor Rgbt(ByteReader* r)
{
    PictureColor colour;
    colour.r = r->U8();
    colour.g = r->U8();
    colour.b = r->U8();
    colour.a = static_cast<uint8_t>(255 - r->U8());
    return colour;
}

// The same four values in 16 bits each, of which the high byte is kept: 0x80FF becomes 0x80.
PictureColor DoubleRgbt(ByteReader* r)
{
    PictureColor colour;
    colour.r = static_cast<uint8_t>(r->U16() >> 8);
    colour.g = static_cast<uint8_t>(r->U16() >> 8);
    colour.b = static_cast<uint8_t>(r->U16() >> 8);
    colour.a = static_cast<uint8_t>(255 - (r->U16() >> 8));
    return colour;
}

// The object characterization: flags, then the optional fields, as a matrix
// from the record's own coordinates to its owner's.
bool ReadObjectMatrix(ByteReader* r, uint16_t* flags, Affine* m)
{
    *flags = r->U16();
    *m = Affine{};
    // Read to move past it; the id is not used.
    if (*flags & FLAG_OBJECT_ID) r->U16();
    if (*flags & FLAG_ROTATION) r->Fixed();  // already in the scale and skew pairs
    if (*flags & FLAG_SCALE) {
        m->a = r->Fixed();
        m->d = r->Fixed();
    }
    // A rotation brings this pair even when the skew flag is clear. The order in the record is c,
    // then b.
    if (*flags & (FLAG_ROTATION | FLAG_SKEW)) {
        m->c = r->Fixed();
        m->b = r->Fixed();
    }
    if (*flags & FLAG_TRANSLATION) {
        m->e = r->Translation();
        m->f = r->Translation();
    }
    // Fields that are not announced keep their identity values. After a failure the matrix may be
    // half filled, so callers must not use it.
    return !r->failed;
}

// Takes physical records one by one and rebuilds the ownership tree with a stack. Simple shapes
// are drawn as they arrive. Compound polygons, bitmaps and text lines are gathered in their frame
// and drawn when their last member is complete, so Record and Complete have to be called in step,
// as ReadVersion2 does.
struct Version2Reader {
    ReaderContext* context;
    DrawingState state;
    // The back is the innermost owner, the one to which the next record belongs.
    std::vector<Frame> frames;
    // Set by the start record, before the first coordinate is read. It decides the size of the
    // coordinates that follow.
    bool doublePrecision = false;
    double unitsPerInch = 1200;
    bool started = false;

    // A 4-byte fixed-point number or a 2-byte integer. Fields that go through this change size
    // with the file's precision, which is why point lists compute their length from it.
    double Coord(ByteReader* r) { return doublePrecision ? r->Fixed() : r->I16(); }

    // Reports the record as a note and as a problem but does not fail the file; the caller decides
    // what to do with the records it owns.
    void Damaged(uint32_t type, uint32_t offset, uint32_t length, const std::string& why)
    {
        context->Note(NOTE_DAMAGED, type, offset, length, why);
        context->Problem(RecordName(type, offset) + ": " + why);
    }

    // The matrix members of the innermost group are drawn with.
    Affine OwnerMatrix() const
    {
        // The first match from the inside out is enough, since a frame's matrix already contains
        // those of the owners around it. Start and skip frames place nothing and are passed over.
        for (size_t i = frames.size(); i-- > 0;) {
            if (frames[i].kind == FRAME_GROUP || frames[i].kind == FRAME_COMPOUND) {
                return frames[i].matrix;
            }
        }
        return Affine{};
    }

    PicturePen Pen() const
    {
        PicturePen pen = state.pen;
        pen.visible = true;
        pen.color = state.penColour;
        pen.width = static_cast<float>(state.penWidth);
        pen.dashes.clear();
        // Style 0 and numbers past the table leave the dashes empty, which is a solid line.
        if (state.penStyle > 0 && state.penStyle < 16) {
            // The first number of a row is how many lengths follow, so the loop starts at 1. At
            // 600 units per inch style 1 gives dashes of 109 and 36.5, half of 218 and 73.
            const uint16_t* style = PEN_STYLES[state.penStyle];
            for (uint16_t i = 1; i <= style[0]; ++i) {
                pen.dashes.push_back(style[i] * static_cast<float>(unitsPerInch / 1200.0));
            }
        }
        return pen;
    }

    // The brush, its gradient placed over the path's bounds.
    PictureBrush Brush(const PicturePath& path) const
    {
        PictureBrush brush;
        brush.kind = BRUSH_SOLID;
        brush.color = state.brushColour;
        // One colour makes no gradient and would divide by n - 1 = 0 below. The solid colour is
        // right for that case, because Attribute sets it to the first gradient colour.
        if (!state.brushGradient || state.gradientColours.size() < 2) {
            return brush;
        }
        brush.kind = BRUSH_GRADIENT;
        brush.gradientKind = GRADIENT_LINEAR;
        size_t n = state.gradientColours.size();
        unsigned sum[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < n; ++i) {
            PictureGradientStop stop;
            // Spreads the stops evenly: three colours land at 0, 0.5 and 1.
            stop.offset = static_cast<float>(i) / static_cast<float>(n - 1);
            stop.color = state.gradientColours[i];
            brush.stops.push_back(stop);
            sum[0] += stop.color.r;
            sum[1] += stop.color.g;
            sum[2] += stop.color.b;
            sum[3] += stop.color.a;
        }
        // The average goes along with the stops as the brush's single colour. At most 256 colours
        // are accepted, so the sums stay far inside the range of unsigned.
        brush.color = PictureColor{static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                                   static_cast<uint8_t>(sum[2] / n), static_cast<uint8_t>(sum[3] / n)};
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        if (PathBounds(path, &minX, &minY, &maxX, &maxY)) {
            // Along the angle (counter-clockwise, y up) across the bounds.
            double radians = state.gradientAngle * DET_PI / 180.0;
            double dx = DetCos(radians), dy = DetSin(radians);
            double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
            // Half the extent of the bounds as seen along the direction. For bounds of 200 by 100
            // this is 100 at 0 degrees and 50 at 90 degrees, so the gradient runs from edge to
            // edge.
            double half = (std::fabs(dx) * (maxX - minX) + std::fabs(dy) * (maxY - minY)) / 2;
            brush.gradientStart = PicturePoint{static_cast<float>(cx - dx * half),
                                               static_cast<float>(cy - dy * half)};
            brush.gradientEnd = PicturePoint{static_cast<float>(cx + dx * half),
                                             static_cast<float>(cy + dy * half)};
        }
        return brush;
    }

    // Fill and stroke per the flags; a path with neither is dropped.
    void Finish(PicturePath* path, uint16_t flags, const PathBuilder& builder)
    {
        if (!context->Built(builder)) {
            return;
        }
        // DropLastPath takes away the path added last, so nothing may be added between a path's
        // AddPath and this call.
        if (!(flags & (FLAG_FRAMED | FLAG_FILLED)) || path->subpaths.empty()) {
            context->DropLastPath();
            return;
        }
        if (flags & FLAG_CLOSED) {
            for (PictureSubpath& subpath : path->subpaths) {
                subpath.closed = true;
            }
        }
        if (flags & FLAG_FRAMED) {
            path->pen = Pen();
        }
        if (flags & FLAG_FILLED) {
            // Comes after the subpaths are in place, because the gradient is laid over their
            // bounds.
            path->brush = Brush(*path);
        }
    }

    // Polyline, polyspline and polycurve points into a builder.
    bool Points(ByteReader* r, uint32_t type, uint32_t offset, PathBuilder* builder)
    {
        uint32_t count = r->U16();
        size_t pointBytes = doublePrecision ? 8 : 4;
        // A polycurve node is three points, so 10 nodes in single precision need 10 * 3 * 4 = 120
        // bytes.
        size_t perNode = type == V2_POLYCURVE ? 3 : 1;
        // The whole list is checked here, and the loops below read without testing for failure.
        if (r->failed || r->Left() < count * perNode * pointBytes) {
            Damaged(type, offset, static_cast<uint32_t>(r->size), "point count runs past the record");
            return false;
        }
        if (type == V2_POLYLINE) {
            for (uint32_t i = 0; i < count; ++i) {
                double x = Coord(r);
                double y = Coord(r);
                i == 0 ? builder->MoveTo(x, y) : builder->LineTo(x, y);
            }
        } else if (type == V2_POLYSPLINE) {
            // A Catmull-Rom spline through the points, as cubics.
            std::vector<double> p(2 * count);
            for (uint32_t i = 0; i < 2 * count; ++i) {
                p[i] = Coord(r);
            }
            if (count > 0) {
                builder->MoveTo(p[0], p[1]);
            }
            // The control points lie a sixth of the distance between the neighbours away from each
            // end. For x values 0, 60, 120 the first piece has a = 0 and d = 2, giving controls at
            // 0 + 60 / 6 = 10 and 60 - 120 / 6 = 40.
            for (uint32_t i = 0; i + 1 < count; ++i) {
                // The first and last points have no neighbour on one side and stand in for it
                // themselves.
                uint32_t a = i == 0 ? 0 : i - 1;
                uint32_t d = i + 2 < count ? i + 2 : count - 1;
                double x1 = p[2 * i] + (p[2 * (i + 1)] - p[2 * a]) / 6;
                double y1 = p[2 * i + 1] + (p[2 * (i + 1) + 1] - p[2 * a + 1]) / 6;
                double x2 = p[2 * (i + 1)] - (p[2 * d] - p[2 * i]) / 6;
                double y2 = p[2 * (i + 1) + 1] - (p[2 * d + 1] - p[2 * i + 1]) / 6;
                builder->CubicTo(x1, y1, x2, y2, p[2 * (i + 1)], p[2 * (i + 1) + 1]);
            }
        } else {
            // Nodes of (control before, anchor, control after).
            double first[6] = {0, 0, 0, 0, 0, 0};
            // Keeps the last node, since a curve needs its outgoing control (4 and 5) together
            // with the incoming control (0 and 1) and anchor (2 and 3) of the next.
            double previous[6] = {0, 0, 0, 0, 0, 0};
            for (uint32_t i = 0; i < count; ++i) {
                double node[6];
                for (double& v : node) {
                    v = Coord(r);
                }
                if (i == 0) {
                    builder->MoveTo(node[2], node[3]);
                    for (int k = 0; k < 6; ++k) first[k] = node[k];
                } else {
                    builder->CubicTo(previous[4], previous[5], node[0], node[1], node[2], node[3]);
                }
                for (int k = 0; k < 6; ++k) previous[k] = node[k];
            }
            // The closing curve runs back to the first node the same way.
            if (count > 1 && (currentFlags & FLAG_CLOSED)) {
                builder->CubicTo(previous[4], previous[5], first[0], first[1], first[2], first[3]);
            }
        }
        return true;
    }

    // Flags of the shape whose points are being read. Shape sets its own; Subpath sets those of
    // the compound, because its own closed flag does not count.
    uint16_t currentFlags = 0;

    // Draws one simple shape with the current pen and brush. The path is added to the picture
    // first and filled in place, so the failure branches after that have to drop it again.
    void Shape(ByteReader r, uint32_t type, uint32_t offset)
    {
        uint16_t flags;
        Affine own;
        if (!ReadObjectMatrix(&r, &flags, &own)) {
            Damaged(type, offset, static_cast<uint32_t>(r.size), "flag fields run past the record");
            return;
        }
        PathBuilder builder;
        // The shape's own matrix is applied first, then that of the owners.
        PicturePath* path = context->AddPath(Compose(OwnerMatrix(), own), &builder);
        if (!path) {
            return;
        }
        currentFlags = flags;
        if (type == V2_RECTANGLE) {
            double x1 = Coord(&r), y1 = Coord(&r), x2 = Coord(&r), y2 = Coord(&r);
            double rx = Coord(&r), ry = Coord(&r);
            if (r.failed) {
                context->DropLastPath();
                Damaged(type, offset, static_cast<uint32_t>(r.size), "rectangle too short");
                return;
            }
            builder.RoundedRectangle(x1, y1, x2, y2, rx, ry);
        } else if (type == V2_ARC) {
            double cx = Coord(&r), cy = Coord(&r), rx = Coord(&r), ry = Coord(&r);
            double sx = Coord(&r), sy = Coord(&r), ex = Coord(&r), ey = Coord(&r);
            // Read past and not used; it does make the test below cover the record's last field.
            r.U16();
            if (r.failed) {
                context->DropLastPath();
                Damaged(type, offset, static_cast<uint32_t>(r.size), "arc too short");
                return;
            }
            // The same start and end point stands for the full ellipse.
            if (sx == ex && sy == ey) {
                builder.Ellipse(cx, cy, rx, ry, 0);
            } else {
                // Start and end as points; the arc runs counter-clockwise
                // between their directions from the centre.
                double start = DetAtan2((sy - cy) / (ry ? ry : 1), (sx - cx) / (rx ? rx : 1));
                // Dividing by the radii turns the ellipse into a circle, which gives the angle the
                // arc is built from: with radii 200 and 100, the offset (141, 71) is about 45
                // degrees, not 27. A zero radius is replaced by 1 to avoid dividing by it.
                double end = DetAtan2((ey - cy) / (ry ? ry : 1), (ex - cx) / (rx ? rx : 1));
                double sweep = end - start;
                // The arc runs counter-clockwise, so from 90 to 0 degrees the difference of -90
                // becomes 270.
                if (sweep <= 0) {
                    sweep += 2 * DET_PI;
                }
                builder.Arc(cx, cy, rx, ry, 0, start * 180 / DET_PI, sweep * 180 / DET_PI, true);
                // A filled arc is a pie: the line to the centre here, and the closing edge through
                // the flag set below.
                if (flags & FLAG_FILLED) {
                    builder.LineTo(cx, cy);
                }
            }
            // Makes Finish close the outline of a filled arc even when the record does not ask for
            // it. An unfilled arc keeps the flag it came with.
            flags |= (flags & FLAG_FILLED) ? FLAG_CLOSED : 0;
        } else if (!Points(&r, type, offset, &builder)) {
            // Points has already reported the damage; what is left is to take the path back out of
            // the picture.
            context->DropLastPath();
            return;
        }
        Finish(path, flags, builder);
    }

    // A subpath of the compound polygon at the top of the stack: its points
    // through the compound's matrix, its own flags ignored.
    void Subpath(ByteReader r, uint32_t type, uint32_t offset, Frame* compound)
    {
        // Read to find the optional fields and not used after that.
        uint16_t flags;
        Affine own;
        if (!ReadObjectMatrix(&r, &flags, &own)) {
            Damaged(type, offset, static_cast<uint32_t>(r.size), "flag fields run past the record");
            return;
        }
        PathBuilder builder;
        // The builder is set up by hand because AddPath would put a separate path into the
        // picture. The points gather in the frame until EmitCompound.
        builder.path = &compound->path;
        // The compound's matrix already includes its owners, so this takes the points all the way
        // to picture coordinates.
        builder.transform = Compose(compound->matrix, own);
        // Shares the context's budget, so the segments of subpaths count like those of other
        // paths.
        builder.segmentBudget = &context->segmentBudget;
        currentFlags = compound->flags;
        Points(&r, type, offset, &builder);
        if (!context->Built(builder)) {
            return;
        }
    }

    // Puts the gathered subpaths into the picture as one path, with the compound's flags and one
    // pen and brush.
    void EmitCompound(Frame* frame)
    {
        PathBuilder builder;
        // The identity, because Subpath has already transformed the points; the compound's matrix
        // here would apply it twice.
        PicturePath* path = context->AddPath(Affine{}, &builder);
        if (!path) {
            return;
        }
        path->subpaths = std::move(frame->path.subpaths);
        Finish(path, frame->flags, builder);
    }

    // Runs when the bitmap's owned records have been read, so the palette and the pixel data may
    // come in either order.
    void EmitBitmap(Frame* frame)
    {
        if (!frame->bitmapData) {
            Damaged(V2_BITMAP, frame->offset, 0, "bitmap without pixel data");
            return;
        }
        ByteReader r(frame->bitmapData, frame->bitmapDataSize);
        uint32_t width = r.U16();
        uint32_t height = r.U16();
        uint32_t format = r.U8();
        uint32_t compression = r.U8();
        PictureBitmapCheck check;
        check.recordOffset = frame->bitmapDataOffset;
        check.width = width;
        check.height = height;
        check.compressed = compression != 0;
        if (r.failed) {
            Damaged(V2_BITMAP_DATA, frame->bitmapDataOffset, frame->bitmapDataSize,
                    "shorter than its 6-byte header");
            return;
        }
        // The format codes are not depths: 3 means 4 bits and 4 means 8. Formats outside the list
        // give 0 and are refused below.
        uint32_t bits = format == 1 ? 1 : format == 2 ? 2 : format == 3 ? 4 : format == 4 ? 8
                      : format == 8 ? 24 : 0;
        check.bitsPerPixel = bits;
        if (bits == 0 || compression > 1) {
            check.problem = bits == 0 ? "colour format " + std::to_string(format) + " is not known"
                                      : "compression " + std::to_string(compression) + " is not known";
            context->report->bitmapChecks.push_back(check);
            Damaged(V2_BITMAP_DATA, frame->bitmapDataOffset, frame->bitmapDataSize, check.problem);
            return;
        }
        // Has to be granted before the pixel buffer is allocated, because the sizes come from the
        // file unchecked.
        if (!context->TakePixels(static_cast<uint64_t>(width) * height)) {
            return;
        }
        PictureColor palette[256];
        // The palette comes from the nearest source: the bitmap's own, then the one last set in
        // the drawing state, then black and white for one bit, then the default palette.
        if (frame->hasPalette) {
            // When hasPalette is set the vector has 256 entries, since Record sizes it before
            // setting the flag.
            for (int i = 0; i < 256; ++i) palette[i] = frame->palette[i];
        } else if (state.hasPalette) {
            for (int i = 0; i < 256; ++i) palette[i] = state.paletteColours[i];
        } else if (bits == 1) {
            palette[0] = PictureColor{0, 0, 0, 255};
            palette[1] = PictureColor{255, 255, 255, 255};
        } else {
            FillDefaultPalette(palette);
        }
        PictureBitmap* bitmap = context->AddBitmap();
        if (!bitmap) {
            return;
        }
        bitmap->width = width;
        bitmap->height = height;
        bitmap->sourceBitsPerPixel = bits;
        bitmap->xResolution = frame->xResolution;
        bitmap->yResolution = frame->yResolution;
        bitmap->pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        DecodeVersion2Data(r.data + r.pos, static_cast<uint32_t>(r.Left()), compression == 1, bits,
                           palette, bitmap, &check);
        // The box corners may come in either order.
        double left = std::fmin(frame->box[0], frame->box[2]);
        double right = std::fmax(frame->box[0], frame->box[2]);
        double bottom = std::fmin(frame->box[1], frame->box[3]);
        double top = std::fmax(frame->box[1], frame->box[3]);
        Affine place;
        place.a = width ? (right - left) / width : 0;
        // Pixel rows run down and the file's y runs up, hence the minus sign: 50 rows in a box 100
        // units high give -2, counted from the top edge.
        place.d = height ? -(top - bottom) / height : 0;
        place.e = left;
        place.f = top;
        bitmap->matrix = ToPictureMatrix(Compose(frame->matrix, place));
        // A decoding problem is reported, but the bitmap stays in the picture.
        if (!check.problem.empty()) {
            context->Problem(RecordName(V2_BITMAP_DATA, frame->bitmapDataOffset) + ": " + check.problem);
        }
        context->report->bitmapChecks.push_back(check);
    }

    // The characters of a text record: printable bytes outside the document
    // functions. Variable-length functions (0xD0-0xEF) carry their whole size
    // after the code and sub-code; the font's name (16-bit characters) and
    // size (1/3600 inch) are taken from the font function 0xD4 0x1A.
    void EmitText(Frame* frame)
    {
        if (!frame->textData) {
            return;
        }
        // One string, one font and one size serve the whole line: if several font functions occur,
        // the last usable name and the last size apply to all of the text.
        std::string text;
        std::string font;
        double size = 0;
        const uint8_t* d = frame->textData;
        uint32_t n = frame->textDataSize;
        for (uint32_t i = 0; i < n;) {
            uint8_t c = d[i];
            if (c >= 0xD0 && c <= 0xEF) {
                // The code, the sub-code and the 2-byte size must be there before the size can be
                // read. A cut-off function ends the scan, and the text found so far is kept.
                if (n - i < 4) {
                    break;
                }
                uint32_t length = d[i + 2] | d[i + 3] << 8;
                // The size counts its own 4-byte head, so a smaller value is invalid, and 0 would
                // leave the loop standing still. A larger value than what is left would run past
                // the data.
                if (length < 4 || length > n - i) {
                    break;
                }
                if (c == 0xD4 && d[i + 1] == 0x1A && length >= 12) {
                    // Bytes 10 and 11 of the function, low byte first, which is why its size must
                    // be at least 12.
                    size = d[i + 10] | d[i + 11] << 8;
                    std::string name;
                    std::string best;
                    // The name's place is not read from the function. The longest run of printable
                    // characters with a zero high byte is taken for it.
                    for (uint32_t k = i + 4; k + 1 < i + length; k += 2) {
                        uint8_t ch = d[k];
                        if (ch >= 0x20 && ch < 0x7F && d[k + 1] == 0) {
                            name += static_cast<char>(ch);
                        } else {
                            if (name.size() > best.size()) best = name;
                            name.clear();
                        }
                    }
                    // The last run may reach the end of the function without a character that
                    // breaks it.
                    if (name.size() > best.size()) best = name;
                    // A single printable character is too likely to be a number that happens to
                    // look like one, so a name needs two.
                    if (best.size() >= 2) font = best;
                }
                i += length;
            } else if (c >= 0xF0) {
                // Fixed-length functions: code, contents, code again.
                uint32_t k = i + 1;
                while (k < n && d[k] != c) ++k;
                // If the closing code is missing, k stops at n and i becomes n + 1, which ends the
                // outer loop.
                i = k + 1;
            } else {
                // Other bytes, such as control codes and 0x80 to 0xCF, are dropped one at a time.
                // Past the length limit the scan goes on but adds no more characters.
                if (c >= 0x20 && c < 0x7F && text.size() < context->limits->maxTextBytes) {
                    text += static_cast<char>(c);
                }
                ++i;
            }
        }
        if (text.empty()) {
            return;
        }
        PictureText* out = context->AddText();
        if (!out) {
            return;
        }
        out->text = text;
        out->font = font;
        // At 1200 units per inch a size of 600 gives 600 * 1200 / 3600 = 200 units. Without a size
        // the text gets a sixth of an inch, which is 12 points and also 200 units.
        double units = size > 0 ? size * unitsPerInch / 3600.0 : unitsPerInch / 6.0;
        out->size = static_cast<float>(units);
        out->color = state.penColour;
        // Text space (y down) to the file's coordinates (y up), turned by the
        // baseline angle, then the owners' matrices.
        double radians = frame->textAngle * DET_PI / 180.0;
        // At angle 0 this is a = 1 and d = -1: text space is turned upright and moved to the
        // baseline point.
        Affine local;
        local.a = DetCos(radians);
        local.b = DetSin(radians);
        local.c = DetSin(radians);
        local.d = -DetCos(radians);
        local.e = frame->textX;
        local.f = frame->textY;
        out->matrix = ToPictureMatrix(Compose(frame->matrix, local));
    }

    // Applies one attribute record to the drawing state, or to the page for a brush colour of the
    // page class. Cases that break reach the check for short records at the end; cases that return
    // have already made sure of their data or have nothing to read.
    void Attribute(ByteReader r, uint8_t recordClass, uint32_t type, uint32_t offset)
    {
        uint32_t length = static_cast<uint32_t>(r.size);
        switch (type) {
        case V2_PEN_FORE_COLOR: state.penColour = Rgbt(&r); break;
        case V2_DP_PEN_FORE_COLOR: state.penColour = DoubleRgbt(&r); break;
        case V2_PEN_SIZE: {
            double width = Coord(&r);
            // The second dimension is read so that a record without it is found too short; the pen
            // is round and uses the first.
            Coord(&r);
            state.penWidth = std::fabs(width);
            break;
        }
        case V2_DP_PEN_SIZE: state.penWidth = std::fabs(r.Fixed()); break;
        case V2_PEN_STYLE: state.penStyle = r.U16(); break;
        case V2_LINE_CAP: {
            uint8_t cap = r.U8();
            // Codes other than 2 and 3 give a butt cap, and in the join below a miter.
            state.pen.cap = cap == 3 ? CAP_ROUND : cap == 2 ? CAP_SQUARE : CAP_BUTT;
            break;
        }
        case V2_LINE_JOIN: {
            uint8_t join = r.U8();
            state.pen.join = join == 3 ? JOIN_ROUND : join == 2 ? JOIN_BEVEL : JOIN_MITER;
            break;
        }
        case V2_BRUSH_GRADIENT: state.gradientAngle = r.Fixed(); break;
        case V2_BRUSH_FORE_COLOR: {
            // Kind 0 is a single colour. Other values are read as a gradient: a count, then that
            // many colours.
            uint8_t kind = r.U8();
            if (kind == 0) {
                PictureColor colour = Rgbt(&r);
                // Leaves before the colour is stored, so a short record changes neither the page
                // nor the brush.
                if (r.failed) break;
                if (recordClass == CLASS_PAGE) {
                    context->picture->page.hasBackground = true;
                    context->picture->page.background = colour;
                } else {
                    state.brushColour = colour;
                    // A plain colour ends a gradient set earlier, which Brush would otherwise go
                    // on using.
                    state.brushGradient = false;
                }
                return;
            }
            uint32_t count = r.U16();
            if (r.failed || r.Left() < static_cast<size_t>(count) * 4 || count > 256) {
                // Sends a bad count to the common report below. The colours are not read, and the
                // old brush stays.
                r.failed = true;
                break;
            }
            std::vector<PictureColor> colours;
            for (uint32_t i = 0; i < count; ++i) colours.push_back(Rgbt(&r));
            if (recordClass == CLASS_PAGE) {
                // The page takes one colour: a gradient's average.
                if (!colours.empty()) {
                    unsigned sum[3] = {0, 0, 0};
                    for (const PictureColor& c : colours) {
                        sum[0] += c.r;
                        sum[1] += c.g;
                        sum[2] += c.b;
                    }
                    size_t n = colours.size();
                    context->picture->page.hasBackground = true;
                    context->picture->page.background =
                        PictureColor{static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
                                     static_cast<uint8_t>(sum[2] / n), 255};
                    context->Remark(RecordName(type, offset) +
                                    ": a gradient page colour, painted as the average of its colours");
                }
                return;
            }
            state.gradientColours = colours;
            state.brushGradient = true;
            // The fallback when there are too few colours for a gradient: Brush paints this one.
            state.brushColour = colours.empty() ? PictureColor{} : colours[0];
            return;
        }
        case V2_COLOR_PALETTE: {
            uint32_t first = r.U16();
            uint32_t count = r.U16();
            if (r.failed || r.Left() < static_cast<size_t>(count) * 4) {
                r.failed = true;
                break;
            }
            // The first palette is laid over the default colours and later ones over what is
            // there, so a record may set a part of the entries.
            if (!state.hasPalette) {
                FillDefaultPalette(state.paletteColours);
            }
            // Entries past index 255 are ignored. The test in the loop is needed because first and
            // count come from the file and may add up to more than 256.
            for (uint32_t i = 0; i < count && first + i < 256; ++i) {
                state.paletteColours[first + i] = Rgbt(&r);
                // The fourth byte is read to stay in step but does not make a palette colour
                // transparent.
                state.paletteColours[first + i].a = 255;
            }
            state.hasPalette = true;
            return;
        }
        default: return;  // back colours, patterns (filled solid with the brush colour)
        }
        if (r.failed) {
            Damaged(type, offset, length, "too short for its fields");
        }
    }

    // Opens an owner with the matrix of its surroundings. Record composes the owner's own matrix
    // in afterwards, once the frame is on the stack.
    void PushFrame(FrameKind kind, uint32_t owed, uint32_t offset)
    {
        Frame frame;
        frame.kind = kind;
        frame.owed = owed;
        frame.offset = offset;
        frame.matrix = OwnerMatrix();
        frames.push_back(std::move(frame));
    }

    // Takes the innermost owner off the stack and draws what it gathered. Groups, the start record
    // and skipped owners have nothing to draw, since their members were dealt with as they came.
    void CloseFrame()
    {
        Frame frame = std::move(frames.back());
        frames.pop_back();
        switch (frame.kind) {
        case FRAME_COMPOUND: EmitCompound(&frame); break;
        case FRAME_BITMAP: EmitBitmap(&frame); break;
        case FRAME_TEXT: EmitText(&frame); break;
        default: break;
        }
    }

    // One physical record. Returns whether it opened a frame for what it owns.
    bool Record(uint8_t recordClass, uint32_t type, uint32_t extension, uint32_t offset,
                ByteReader r)
    {
        uint32_t length = static_cast<uint32_t>(r.size);
        // Points into the frames vector. Opening a frame may move the vector's contents, so owner
        // must not be used after open has been called.
        Frame* owner = frames.empty() ? nullptr : &frames.back();
        // A record that nobody owns is treated like the member of a group and goes to the type
        // switch.
        FrameKind ownerKind = owner ? owner->kind : FRAME_GROUP;
        // A record without members opens no frame, so it may still stand at the deepest level.
        if (frames.size() >= context->limits->maxNesting && extension != 0) {
            context->FailLimit(RecordName(type, offset) + ": records nest more than " +
                          std::to_string(context->limits->maxNesting) + " deep");
            return false;
        }
        // Returns false for a record that owns nothing, which is then complete at once. The result
        // goes back to ReadVersion2, which calls Complete just for those.
        auto open = [&](FrameKind kind) {
            if (extension == 0) return false;
            PushFrame(kind, extension, offset);
            return true;
        };
        // Members of a skipped owner are not read, but those that own records themselves still get
        // a frame. Without it their members would be counted against the wrong owner.
        if (ownerKind == FRAME_SKIP) {
            return open(FRAME_SKIP);
        }
        if (ownerKind == FRAME_BITMAP) {
            if (type == V2_COLOR_PALETTE) {
                uint32_t first = r.U16();
                uint32_t count = r.U16();
                if (r.failed || r.Left() < static_cast<size_t>(count) * 4) {
                    Damaged(type, offset, length, "entries run past the record");
                } else {
                    // A second palette starts afresh from the default colours and does not add to
                    // the first.
                    owner->palette.assign(256, PictureColor{});
                    FillDefaultPalette(owner->palette.data());
                    for (uint32_t i = 0; i < count && first + i < 256; ++i) {
                        owner->palette[first + i] = Rgbt(&r);
                        owner->palette[first + i].a = 255;
                    }
                    owner->hasPalette = true;
                }
            } else if (type == V2_BITMAP_DATA) {
                // Just the place is remembered; decoding waits for EmitBitmap. If there are
                // several data records, the last one counts.
                owner->bitmapData = r.data;
                owner->bitmapDataSize = length;
                owner->bitmapDataOffset = offset;
            }
            return open(FRAME_SKIP);
        }
        if (ownerKind == FRAME_TEXT) {
            if (type == V2_TEXT_DATA) {
                owner->textData = r.data;
                owner->textDataSize = length;
            }
            return open(FRAME_SKIP);
        }
        if (ownerKind == FRAME_COMPOUND) {
            // Other record types inside a compound are passed over, so attributes there do not
            // change the drawing state.
            if (type == V2_POLYLINE || type == V2_POLYCURVE || type == V2_POLYSPLINE) {
                Subpath(r, type, offset, owner);
            }
            return open(FRAME_SKIP);
        }
        // Start members of other classes go on to the type switch, where attributes set the state
        // that the first shapes begin with.
        if (ownerKind == FRAME_START && recordClass == CLASS_PAGE) {
            // The page colour, and a palette for bitmaps that bring none.
            if (type == V2_BRUSH_FORE_COLOR || type == V2_COLOR_PALETTE) {
                Attribute(r, recordClass, type, offset);
            }
            return open(FRAME_SKIP);
        }

        switch (type) {
        case V2_START: {
            // Taking a second start record would change the precision and units in the middle of
            // the drawing. Its members are skipped with it.
            if (started) {
                Damaged(type, offset, length, "a second start record");
                return open(FRAME_SKIP);
            }
            started = true;
            double unitsX = r.U16();
            double unitsY = r.U16();
            uint8_t precision = r.U8();
            // Must be known before the next line, since it decides how many bytes the viewport and
            // page coordinates take.
            doublePrecision = precision == 1;
            for (int i = 0; i < 4; ++i) Coord(&r);  // the viewport: the page of the program
            context->left = Coord(&r);
            context->bottom = Coord(&r);
            context->right = Coord(&r);
            context->top = Coord(&r);
            // This fails the whole file: without a known precision the later coordinates cannot be
            // read. Both conditions come after the reads, so the text names the precision first
            // and a short record otherwise.
            if (r.failed || precision > 1) {
                context->Fail(RecordName(type, offset) + (precision > 1 ? ": precision " +
                              std::to_string(precision) + " is not known" : ": too short"));
                return false;
            }
            if (unitsX == 0 || unitsY == 0) {
                context->Remark(RecordName(type, offset) + ": 0 units per inch; 1200 assumed");
                // Just the value that is 0 is replaced; the other keeps what the file says.
                unitsX = unitsX ? unitsX : 1200;
                unitsY = unitsY ? unitsY : 1200;
            }
            // Pen dashes and text sizes have one scale, taken from the horizontal units.
            unitsPerInch = unitsX;
            context->picture->page.unitsPerInchX = static_cast<float>(unitsX);
            context->picture->page.unitsPerInchY = static_cast<float>(unitsY);
            return open(FRAME_START);
        }
        case V2_POLYLINE:
        case V2_POLYSPLINE:
        case V2_POLYCURVE:
        case V2_RECTANGLE:
        case V2_ARC:
            Shape(r, type, offset);
            // The shape is already drawn, and the records it owns are skipped.
            return open(FRAME_SKIP);
        case V2_COMPOUND_POLYGON:
        case V2_GROUP:
        case V2_OBJECT_CAPSULE:
        case V2_BITMAP:
        case V2_TEXT_LINE: {
            uint16_t flags;
            Affine own;
            // An owner that cannot be read still needs its frame, so that its members are counted
            // and skipped instead of being drawn as members of the outer owner.
            if (!ReadObjectMatrix(&r, &flags, &own)) {
                Damaged(type, offset, length, "flag fields run past the record");
                return open(FRAME_SKIP);
            }
            FrameKind kind = type == V2_COMPOUND_POLYGON ? FRAME_COMPOUND
                           : type == V2_BITMAP           ? FRAME_BITMAP
                           : type == V2_TEXT_LINE        ? FRAME_TEXT
                                                         : FRAME_GROUP;
            if (type == V2_BITMAP) {
                double box[4];
                for (double& v : box) v = Coord(&r);
                uint32_t xr = r.U16(), yr = r.U16();
                // Tested before the frame is opened, so a damaged bitmap turns into a skipped
                // owner and not into a bitmap frame without a box.
                if (r.failed) {
                    Damaged(type, offset, length, "bitmap record too short");
                    return open(FRAME_SKIP);
                }
                // Pixel data comes in an owned record, so an extension of 0 means there will be
                // nothing to draw.
                if (!open(kind)) {
                    Damaged(type, offset, length, "bitmap that owns no data");
                    return false;
                }
                // Fetched after the push, when the new frame has its final place in the vector.
                Frame& frame = frames.back();
                for (int i = 0; i < 4; ++i) frame.box[i] = box[i];
                frame.xResolution = xr;
                frame.yResolution = yr;
            } else if (type == V2_TEXT_LINE) {
                r.U16();
                double x = Coord(&r), y = Coord(&r);
                uint8_t align = r.U8();
                r.U8();
                double angle = r.Fixed();
                if (r.failed) {
                    Damaged(type, offset, length, "text line too short");
                    return open(FRAME_SKIP);
                }
                if (!open(kind)) return false;
                Frame& frame = frames.back();
                frame.textX = x;
                frame.textY = y;
                frame.textAngle = angle;
                // Kept in the frame with the position and angle until the characters arrive.
                frame.textAlign = align;
            } else if (!open(kind)) {
                return false;
            }
            Frame& frame = frames.back();
            // PushFrame stored the owners' matrix; with the frame's own applied before it, members
            // need just this one.
            frame.matrix = Compose(frame.matrix, own);
            frame.flags = flags;
            return true;
        }
        case V2_OBJECT_IMAGE:
            context->EmbeddedNote(type, offset, length, "embedded object image, not drawn");
            return open(FRAME_SKIP);
        case V2_PEN_FORE_COLOR:
        case V2_DP_PEN_FORE_COLOR:
        case V2_PEN_BACK_COLOR:
        case V2_DP_PEN_BACK_COLOR:
        case V2_PEN_STYLE:
        case V2_PEN_PATTERN:
        case V2_PEN_SIZE:
        case V2_DP_PEN_SIZE:
        case V2_LINE_CAP:
        case V2_LINE_JOIN:
        case V2_BRUSH_GRADIENT:
        case V2_DP_BRUSH_GRADIENT:
        case V2_BRUSH_FORE_COLOR:
        case V2_DP_BRUSH_FORE_COLOR:
        case V2_BRUSH_BACK_COLOR:
        case V2_DP_BRUSH_BACK_COLOR:
        case V2_BRUSH_PATTERN:
        case V2_COLOR_PALETTE:
            // Takes effect at once for later shapes, inside or outside the present group.
            Attribute(r, recordClass, type, offset);
            return open(FRAME_SKIP);
        case V2_FORM_SETTINGS:
        case V2_RULER_SETTINGS:
        case V2_GRID_SETTINGS:
        case V2_IMAGE_STATE:
        case V2_DP_COLOR_PALETTE:
            return open(FRAME_SKIP);
        default:
            context->Note(NOTE_SKIPPED, type, offset, length, "unknown record type, skipped");
            return open(FRAME_SKIP);
        }
    }

    // A logical record is complete: count it for its owner, and an owner
    // that has all it owns is complete in turn.
    void Complete()
    {
        while (!frames.empty() && !context->failed) {
            // Frames are opened with at least 1, so this does not wrap. When a group's last member
            // is a bitmap, the bitmap's last record takes its count to 0 and closes it, and the
            // next turn counts the bitmap for the group and closes that too.
            if (--frames.back().owed != 0) {
                return;
            }
            CloseFrame();
        }
    }
};

}  // namespace

// Walks the physical records and keeps the ownership counts in step with them. A broken frame
// header or a missing end fails the file, since the next record can no longer be found.
void ReadVersion2(ReaderContext* context)
{
    Version2Reader reader{context, {}, {}};
    // Opaque black is in force until the file sets a pen or brush colour.
    reader.state.penColour = PictureColor{0, 0, 0, 255};
    reader.state.brushColour = PictureColor{0, 0, 0, 255};
    const uint8_t* data = context->data;
    ByteReader header(data, context->size);
    header.Skip(4);
    uint32_t offset = header.U32();
    // Offsets below 16 are taken as 16, so the records cannot start inside the first 16 bytes.
    size_t pos = offset < 16 ? 16 : offset;
    if (pos > context->size) {
        context->Fail("the data offset " + std::to_string(offset) + " lies beyond the end of the file");
        return;
    }
    bool first = true;
    while (!context->failed) {
        if (pos >= context->size) {
            context->Fail("no End_WPG record (the file ends after " + std::to_string(pos) + " bytes)");
            break;
        }
        ByteReader frame(data + pos, context->size - pos);
        uint8_t recordClass = frame.U8();
        uint32_t type = frame.U8();
        uint32_t extension = 0;
        uint32_t length = 0;
        // Both numbers have variable size, and the extension comes first. After them frame.pos is
        // the size of the header.
        if (!ReadVariableLength(&frame, &extension) || !ReadVariableLength(&frame, &length)) {
            context->Fail("the header of " + RecordName(type, static_cast<uint32_t>(pos)) +
                          " is cut off by the end of the file");
            break;
        }
        if (!RecordFits(context, type, pos, length, frame.Left())) {
            break;
        }
        ++context->report->records;
        // The start record sets the coordinate precision, so nothing can be read reliably before
        // it.
        if (first && type != V2_START) {
            context->Fail("the first record is " + RecordName(type, static_cast<uint32_t>(pos)) +
                          ", not Start_WPG");
            break;
        }
        first = false;
        // Tested before the record is handed on, so the end record is not counted as a member of
        // an open owner.
        if (type == V2_END) {
            context->report->endFound = true;
            context->report->bytesAfterEnd =
                static_cast<uint32_t>(context->size - pos - frame.pos - length);
            if (!reader.frames.empty()) {
                context->Problem("extension counts run past End_WPG (" +
                                 std::to_string(reader.frames.size()) + " owners still open)");
                // Closes from the innermost outwards, so compounds, bitmaps and text lines that
                // are still open are drawn with the members that did arrive.
                while (!reader.frames.empty() && !context->failed) {
                    reader.CloseFrame();
                }
            }
            break;
        }
        ByteReader record(data + pos + frame.pos, length);
        bool opened = reader.Record(recordClass, type, extension, static_cast<uint32_t>(pos), record);
        // A record that opened a frame is counted for its owner later, when its own members are
        // complete. Counting it here as well would close the outer owner too early.
        if (!opened) {
            reader.Complete();
        }
        // Goes by the length in the header, however much of the record was read. Owned records
        // follow as records of their own and are not part of this length.
        pos += frame.pos + length;
    }
}
