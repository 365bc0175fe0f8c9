// Version 1: a run of records (type byte, variable length, data) from the data
// offset to the End record. Points are i16 in 1/1200 inch, y up; shapes take
// the current fill (0x01) and line (0x02) state and the colour map (0x0E).
// A transformation record (0x2E) applies to the next shape only.
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/portable_math.h"
#include "picture/bitmap_rows.h"
#include "picture/byte_reader.h"
#include "picture/default_palette.h"
#include "picture/reader_context.h"

namespace {

// Type bytes of the records. End is handled in ReadVersion1 and does not reach
// Version1Reader::Record; the others have a case there, so its default branch reports just the
// types that are not listed here.
enum : uint8_t {
    V1_FILL_ATTRIBUTES = 0x01,
    V1_LINE_ATTRIBUTES = 0x02,
    V1_MARKER_ATTRIBUTES = 0x03,
    V1_POLYMARKER = 0x04,
    V1_LINE = 0x05,
    V1_POLYLINE = 0x06,
    V1_RECTANGLE = 0x07,
    V1_POLYGON = 0x08,
    V1_ELLIPSE = 0x09,
    V1_BITMAP1 = 0x0B,
    V1_TEXT1 = 0x0C,
    V1_TEXT_ATTRIBUTES = 0x0D,
    V1_COLOR_MAP = 0x0E,
    V1_START = 0x0F,
    V1_END = 0x10,
    V1_POSTSCRIPT1 = 0x11,
    V1_OUTPUT_ATTRIBUTES = 0x12,
    V1_CURVED_POLYLINE = 0x13,
    V1_BITMAP2 = 0x14,
    V1_START_FIGURE = 0x15,
    V1_TEXT2 = 0x18,
    V1_START2 = 0x19,
    V1_TEXT3 = 0x1A,
    V1_POSTSCRIPT2 = 0x1B,
    V1_CURVED_POLYGON = 0x1F,
    V1_GROUP = 0x23,
    V1_EXTENDED_ATTRIBUTES = 0x24,
    V1_OBJECT_NUMBER = 0x28,
    V1_TRANSFORMATION = 0x2E,
    V1_ORIGINAL_OBJECT = 0x2F,
    V1_END_INNER = 0x30,
    V1_END_ORIGINAL = 0x31,
    V1_VERSION_MARK = 0x33,
};

// What earlier records leave in force for later shapes. Colours are kept as palette indexes; being
// bytes, they cannot leave the 256 entries. The palette has to be filled before the first record
// is read, which ReadVersion1 does.
struct Version1State {
    PictureColor palette[256];
    uint8_t fillStyle = 0;
    uint8_t fillColour = 0;
    // Starts at 1 while fillStyle starts at 0, so a shape that comes before the attribute records
    // is outlined but not filled.
    uint8_t lineStyle = 1;
    uint8_t lineColour = 0;
    uint16_t lineWidth = 1;
    bool transformPending = false;
    Affine transform;
};

// The colour index is resolved when a shape is drawn, so a colour map between the line attributes
// and the shape takes effect, while shapes already built keep the colour they copied.
PicturePen Pen(const Version1State& state)
{
    PicturePen pen;
    pen.visible = state.lineStyle != 0;
    pen.color = state.palette[state.lineColour];
    // Widths 0 and 1 both become 0; from 2 up the value is passed on in file units.
    pen.width = state.lineWidth <= 1 ? 0.0f : static_cast<float>(state.lineWidth);
    pen.cap = CAP_ROUND;
    pen.join = JOIN_ROUND;
    return pen;
}

// Fill style 0 leaves the brush at its default. The other style numbers are not told apart: they
// give a solid fill in the current fill colour.
PictureBrush Brush(const Version1State& state)
{
    PictureBrush brush;
    if (state.fillStyle != 0) {
        brush.kind = BRUSH_SOLID;
        brush.color = state.palette[state.fillColour];
    }
    return brush;
}

// The transform for the next shape: the pending 0x2E one, used up.
Affine TakeTransform(Version1State* state)
{
    Affine transform = state->transformPending ? state->transform : Affine{};
    // Calling this twice for one shape would lose the transform, because the second call gets the
    // identity.
    state->transformPending = false;
    return transform;
}

// The 40-byte form: flags, a zero word, sx, sy, k1, k2 (fixed), tx, ty
// (fraction and integer), 8 zero bytes. Shorter forms carry the version-2
// flag word and its optional fields.
bool ReadTransformation(ByteReader r, Affine* m)
{
    // Filled locally and copied out at the end, so a record that is too short leaves the caller's
    // matrix as it was.
    Affine t;
    if (r.size == 40) {
        r.U16();
        r.U16();
        t.a = r.Fixed();
        t.d = r.Fixed();
        // The pair is stored c before b, here and in the flagged form below.
        t.c = r.Fixed();
        t.b = r.Fixed();
        t.e = r.Translation();
        t.f = r.Translation();
    } else {
        uint16_t flags = r.U16();
        // The object id (2 bytes) and the rotation angle (4 bytes) are read just to move past
        // them; the rotation itself is already in the matrix terms that follow.
        if (flags & 0x0020) r.U16();
        if (flags & 0x0010) r.Fixed();
        if (flags & 0x0008) {
            t.a = r.Fixed();
            t.d = r.Fixed();
        }
        // The mask joins 0x0010 and 0x0004, so a record that announces a rotation without a skew
        // still carries this pair. Testing 0x0004 alone would leave the translation to be read
        // from the wrong bytes.
        if (flags & 0x0014) {
            t.c = r.Fixed();
            t.b = r.Fixed();
        }
        if (flags & 0x0002) {
            t.e = r.Translation();
            t.f = r.Translation();
        }
    }
    // A read past the end sets failed and it stays set, so one test covers the whole sequence.
    if (r.failed) {
        return false;
    }
    *m = t;
    return true;
}

// Turns one record at a time into picture objects through the context. Attribute records change
// state, shape records copy from it, and the Start record writes the page size into the context.
// ReadVersion1 supplies the records in file order and looks at sawStart and type1Bitmaps when its
// loop is over.
struct Version1Reader {
    ReaderContext* context;
    Version1State state;
    bool sawStart = false;
    // Counts type 1 bitmaps that were really added; a rejected one is left out. ReadVersion1
    // resizes the page when this is exactly 1.
    uint32_t type1Bitmaps = 0;

    // Lodges the reason twice: as a note with the record's place and as a problem with its name.
    // It does not stop the reading; the caller gives up on the record and the main loop steps over
    // it by its length.
    void Damaged(uint32_t type, uint32_t offset, uint32_t length, const std::string& why)
    {
        context->Note(NOTE_DAMAGED, type, offset, length, why);
        context->Problem(RecordName(type, offset) + ": " + why);
    }

    // Point lists: a u16 count, then count (x, y) pairs of i16.
    bool Points(ByteReader* r, uint32_t type, uint32_t offset, uint16_t* count)
    {
        *count = r->U16();
        // Checking the whole list up front lets the callers read pairs without testing for
        // failure: 3 points need 12 bytes after the count. Extra bytes behind the list are
        // accepted.
        if (r->failed || r->Left() < static_cast<size_t>(*count) * 4) {
            Damaged(type, offset, static_cast<uint32_t>(r->size), "point count runs past the record");
            return false;
        }
        return true;
    }

    void Polyline(ByteReader r, uint32_t type, uint32_t offset, bool closed)
    {
        uint16_t count;
        if (!Points(&r, type, offset, &count)) {
            return;
        }
        // Taken before the test for an empty list, so a shape of zero points still uses up the
        // pending transform and does not pass it on to the shape after it.
        Affine transform = TakeTransform(&state);
        if (count == 0) {
            return;
        }
        PathBuilder builder;
        // AddPath ties the builder to the new path and the transform, so the points below go in as
        // plain file coordinates. The null test has to come before the builder is used.
        PicturePath* path = context->AddPath(transform, &builder);
        if (!path) {
            return;
        }
        for (uint16_t i = 0; i < count; ++i) {
            double x = r.I16();
            double y = r.I16();
            i == 0 ? builder.MoveTo(x, y) : builder.LineTo(x, y);
        }
        if (closed) {
            builder.Close();
        }
        path->pen = Pen(state);
        // An open polyline keeps the default brush whatever the fill state says.
        if (closed) {
            path->brush = Brush(state);
        }
        context->Built(builder);
    }

    // Bezier point lists: start, then (control, control, end) triples.
    void Curve(ByteReader r, uint32_t type, uint32_t offset, bool closed)
    {
        // The open curve has four bytes in front of its point count; the closed one starts with
        // the count.
        if (type == V1_CURVED_POLYLINE) {
            r.U32();
        }
        uint16_t count;
        if (!Points(&r, type, offset, &count)) {
            return;
        }
        Affine transform = TakeTransform(&state);
        if (count == 0) {
            return;
        }
        // One start point plus three for each curve: 7 points make 2 curves. With 6 points, (6 -
        // 1) % 3 is 2, so there is one curve from the first 4 points and 2 lines to the rest. A
        // single point passes, since 0 is a multiple of 3.
        if ((count - 1) % 3 != 0) {
            context->Problem(RecordName(type, offset) + ": " + std::to_string(count) +
                             " points is not a whole number of curves; the rest are lines");
        }
        PathBuilder builder;
        PicturePath* path = context->AddPath(transform, &builder);
        if (!path) {
            return;
        }
        builder.MoveTo(r.I16(), r.I16());
        uint16_t i = 1;
        // The sum i + 3 is computed as int, so it does not wrap for counts near 65535.
        for (; i + 3 <= count; i += 3) {
            double x1 = r.I16(), y1 = r.I16(), x2 = r.I16(), y2 = r.I16(), x = r.I16(), y = r.I16();
            builder.CubicTo(x1, y1, x2, y2, x, y);
        }
        for (; i < count; ++i) {
            double x = r.I16();
            builder.LineTo(x, r.I16());
        }
        if (closed) {
            builder.Close();
        }
        path->pen = Pen(state);
        if (closed) {
            path->brush = Brush(state);
        }
        context->Built(builder);
    }

    void Line(ByteReader r, uint32_t offset)
    {
        // The declarators are evaluated left to right, so the reads follow the record's order.
        double x1 = r.I16(), y1 = r.I16(), x2 = r.I16(), y2 = r.I16();
        // The size must match exactly. A damaged record returns before TakeTransform and leaves a
        // pending transform in place.
        if (r.failed || r.size != 8) {
            Damaged(V1_LINE, offset, static_cast<uint32_t>(r.size), "not 8 bytes long");
            return;
        }
        PathBuilder builder;
        PicturePath* path = context->AddPath(TakeTransform(&state), &builder);
        if (!path) {
            return;
        }
        builder.MoveTo(x1, y1);
        builder.LineTo(x2, y2);
        path->pen = Pen(state);
        context->Built(builder);
    }

    void Rectangle(ByteReader r, uint32_t offset)
    {
        // A corner and a size, not two corners. The sums below are made in double, so x 30000 and
        // w 10000 give 40000 and do not wrap at 16 bits.
        double x = r.I16(), y = r.I16(), w = r.I16(), h = r.I16();
        if (r.failed || r.size != 8) {
            Damaged(V1_RECTANGLE, offset, static_cast<uint32_t>(r.size), "not 8 bytes long");
            return;
        }
        PathBuilder builder;
        PicturePath* path = context->AddPath(TakeTransform(&state), &builder);
        if (!path) {
            return;
        }
        builder.RoundedRectangle(x, y, x + w, y + h, 0, 0);
        path->pen = Pen(state);
        path->brush = Brush(state);
        context->Built(builder);
    }

    // Centre, radii, rotation of the axes, start and end angle (degrees),
    // flags. A partial ellipse is an open arc when unfilled, a pie when filled.
    void Ellipse(ByteReader r, uint32_t offset)
    {
        double cx = r.I16(), cy = r.I16(), rx = r.I16(), ry = r.I16();
        double rotation = r.I16(), start = r.I16(), end = r.I16();
        // The flags are not used, but reading them makes the failure test below cover the full 16
        // bytes. Longer records are accepted.
        r.U16();
        if (r.failed) {
            Damaged(V1_ELLIPSE, offset, static_cast<uint32_t>(r.size), "shorter than 16 bytes");
            return;
        }
        PathBuilder builder;
        PicturePath* path = context->AddPath(TakeTransform(&state), &builder);
        if (!path) {
            return;
        }
        double sweep = end - start;
        path->pen = Pen(state);
        // Equal angles mean the whole ellipse, as does a difference of 360 or more either way.
        if (sweep == 0 || std::fabs(sweep) >= 360) {
            builder.Ellipse(cx, cy, rx, ry, rotation);
            path->brush = Brush(state);
        } else {
            // From 270 to 90 the difference is -180, which becomes 180 through 0. The full-turn
            // test above leaves values between -360 and 0 here, so a single addition is enough.
            if (sweep < 0) {
                sweep += 360;
            }
            builder.Arc(cx, cy, rx, ry, rotation, start, sweep, true);
            // The line to the centre and the closing edge make the pie. They are left out when
            // unfilled, because the pen would draw them as well.
            if (state.fillStyle != 0) {
                builder.LineTo(cx, cy);
                builder.Close();
                path->brush = Brush(state);
            }
        }
        context->Built(builder);
    }

    void ColourMap(ByteReader r, uint32_t offset)
    {
        uint32_t first = r.U16();
        uint32_t count = r.U16();
        // Tested before the palette is touched, so a damaged map leaves the old colours whole.
        if (r.failed || r.Left() < static_cast<size_t>(count) * 3) {
            Damaged(V1_COLOR_MAP, offset, static_cast<uint32_t>(r.size), "entries run past the record");
            return;
        }
        // With first 250 and count 10 the sum is 260: entries 250 to 255 are set and the last four
        // are dropped. The 32-bit variables keep the sum from wrapping.
        if (first + count > 256) {
            context->Problem(RecordName(V1_COLOR_MAP, offset) + ": entries past index 255 ignored");
        }
        for (uint32_t i = 0; i < count && first + i < 256; ++i) {
            PictureColor& colour = state.palette[first + i];
            colour.r = r.U8();
            colour.g = r.U8();
            colour.b = r.U8();
            colour.a = 255;
        }
    }

    // Type 1 fills the page; type 2 is stretched into its box (y up), turned
    // by its angle about the box's centre.
    void Bitmap(ByteReader r, uint32_t type, uint32_t offset)
    {
        // Taken before the checks, so a bitmap that turns out to be unusable still uses up the
        // transform that was meant for it.
        Affine transform = TakeTransform(&state);
        double angle = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Type 2 puts the angle and two box corners in front of the fields that both types share.
        // Type 1 gets its box further down, from the page.
        if (type == V1_BITMAP2) {
            angle = r.I16();
            x1 = r.I16();
            y1 = r.I16();
            x2 = r.I16();
            y2 = r.I16();
        }
        uint32_t width = r.U16();
        uint32_t height = r.U16();
        uint32_t bits = r.U16();
        uint32_t xResolution = r.U16();
        uint32_t yResolution = r.U16();
        PictureBitmapCheck check;
        check.recordOffset = offset;
        check.width = width;
        check.height = height;
        check.bitsPerPixel = bits;
        if (r.failed) {
            Damaged(type, offset, static_cast<uint32_t>(r.size), "bitmap record too short for its fields");
            return;
        }
        // The rejected bitmap still gets its entry in the report, with the reason in
        // check.problem.
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
            check.problem = std::to_string(bits) + " bits per pixel is not a depth of the format";
            context->report->bitmapChecks.push_back(check);
            Damaged(type, offset, static_cast<uint32_t>(r.size), check.problem);
            return;
        }
        // Asked before the pixels are allocated. The 16-bit fields can claim 65535 by 65535 pixels
        // in a record of a few bytes, which at three bytes a pixel is nearly 13 GB.
        if (!context->TakePixels(static_cast<uint64_t>(width) * height)) {
            return;
        }
        PictureBitmap* bitmap = context->AddBitmap();
        if (!bitmap) {
            return;
        }
        bitmap->width = width;
        bitmap->height = height;
        bitmap->channels = 3;
        bitmap->sourceBitsPerPixel = bits;
        bitmap->xResolution = xResolution;
        bitmap->yResolution = yResolution;
        // Three bytes a pixel whatever the source depth, since palette indexes are resolved while
        // decoding. Pixels that the decoder does not write stay 0.
        bitmap->pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        DecodeVersion1Rows(r.data + r.pos, static_cast<uint32_t>(r.Left()), bits, state.palette,
                           bitmap, &check);
        if (type == V1_BITMAP1) {
            ++type1Bitmaps;
            x1 = context->left;
            y1 = context->bottom;
            x2 = context->right;
            y2 = context->top;
            // Without a usable page rectangle, for instance when the Start record gives a zero
            // size, the bitmap takes one unit a pixel from the origin.
            if (x2 <= x1 || y2 <= y1) {
                x1 = 0;
                y1 = 0;
                x2 = width;
                y2 = height;
            }
        }
        // The corners may come in either order; sorting them means that a swapped box does not
        // mirror the image.
        double left = std::fmin(x1, x2), right = std::fmax(x1, x2);
        double bottom = std::fmin(y1, y2), top = std::fmax(y1, y2);
        // Pixel space (y down, top row first) into the box.
        Affine place;
        // A bitmap of 200 by 100 pixels in a box of 1200 by 600 units gets a = 6 and d = -6: row 0
        // lies at the top and y = 100 reaches the bottom. An empty bitmap gets scale 0 instead of
        // a division by zero.
        place.a = width ? (right - left) / width : 0;
        place.d = height ? -(top - bottom) / height : 0;
        place.e = left;
        place.f = top;
        if (angle != 0) {
            double radians = angle * DET_PI / 180.0;
            double cx = (left + right) / 2, cy = (bottom + top) / 2;
            Affine turn;
            turn.a = DetCos(radians);
            turn.b = DetSin(radians);
            turn.c = -turn.b;
            turn.d = turn.a;
            // The offsets keep the centre where it is. For centre (100, 50) and 90 degrees, e is
            // 150 and f is -50, and (100, 50) maps to itself.
            turn.e = cx - turn.a * cx - turn.c * cy;
            turn.f = cy - turn.b * cx - turn.d * cy;
            place = Compose(turn, place);
        }
        // Pixels go into the box first, then through the turn, then through the transform from the
        // 0x2E record.
        bitmap->matrix = ToPictureMatrix(Compose(transform, place));
        // A problem met while decoding is reported, but the bitmap stays in the picture with what
        // was decoded.
        if (!check.problem.empty()) {
            context->Problem(RecordName(type, offset) + ": " + check.problem);
        }
        context->report->bitmapChecks.push_back(check);
    }

    // Handles the data of one record. The reader is passed by value, so a case may stop reading
    // where it likes without moving the main loop, which goes by the record's length.
    void Record(uint32_t type, uint32_t offset, ByteReader r)
    {
        uint32_t length = static_cast<uint32_t>(r.size);
        switch (type) {
        case V1_START:
            if (length < 6) {
                Damaged(type, offset, length, "start record shorter than 6 bytes");
                return;
            }
            // The two leading bytes are not used. The size that follows sets the right and top
            // edges; left and bottom are not touched.
            r.U8();
            r.U8();
            context->right = r.U16();
            context->top = r.U16();
            sawStart = true;
            return;
        case V1_FILL_ATTRIBUTES:
            if (length < 2) {
                Damaged(type, offset, length, "shorter than 2 bytes");
                return;
            }
            state.fillStyle = r.U8();
            state.fillColour = r.U8();
            return;
        case V1_LINE_ATTRIBUTES:
            if (length < 4) {
                Damaged(type, offset, length, "shorter than 4 bytes");
                return;
            }
            state.lineStyle = r.U8();
            state.lineColour = r.U8();
            state.lineWidth = r.U16();
            return;
        case V1_COLOR_MAP: ColourMap(r, offset); return;
        case V1_LINE: Line(r, offset); return;
        case V1_POLYLINE: Polyline(r, type, offset, false); return;
        case V1_RECTANGLE: Rectangle(r, offset); return;
        case V1_POLYGON: Polyline(r, type, offset, true); return;
        case V1_ELLIPSE: Ellipse(r, offset); return;
        case V1_CURVED_POLYLINE: Curve(r, type, offset, false); return;
        case V1_CURVED_POLYGON: Curve(r, type, offset, true); return;
        case V1_BITMAP1:
        case V1_BITMAP2: Bitmap(r, type, offset); return;
        case V1_TRANSFORMATION:
            // A second transformation before a shape replaces the first; the two are not combined.
            if (ReadTransformation(r, &state.transform)) {
                state.transformPending = true;
            } else {
                Damaged(type, offset, length, "transformation too short");
            }
            return;
        case V1_POSTSCRIPT1:
        case V1_POSTSCRIPT2:
            context->EmbeddedNote(type, offset, length, "PostScript data, not drawn");
            return;
        case V1_TEXT1:
        case V1_TEXT2:
        case V1_TEXT3:
            // Text counts as the shape the transform was meant for, so it is used up although
            // nothing is drawn. Otherwise it would move the next shape.
            TakeTransform(&state);
            context->Note(NOTE_SKIPPED, type, offset, length, "graphics text, not decoded");
            return;
        case V1_POLYMARKER:
            context->Note(NOTE_SKIPPED, type, offset, length, "polymarker, not drawn");
            return;
        // Records that change nothing in the picture: settings, grouping
        // (whose enclosed records are read as usual), true-colour copies of
        // the palette state, object numbers, and the wrapped original of an
        // object that the file repeats, already transformed, right after it.
        case V1_START2:
        case V1_START_FIGURE:
        case V1_GROUP:
        case V1_EXTENDED_ATTRIBUTES:
        case V1_OBJECT_NUMBER:
        case V1_ORIGINAL_OBJECT:
        case V1_END_INNER:
        case V1_END_ORIGINAL:
        case V1_VERSION_MARK:
        case V1_MARKER_ATTRIBUTES:
        case V1_TEXT_ATTRIBUTES:
        case V1_OUTPUT_ATTRIBUTES:
            return;
        default:
            context->Note(NOTE_SKIPPED, type, offset, length, "unknown record type, skipped");
            return;
        }
    }
};

}  // namespace

// Walks the records from the data offset to End and hands them to Version1Reader, then settles the
// page size. Errors in the framing fail the whole file, while errors inside a record are noted and
// the walk goes on.
void ReadVersion1(ReaderContext* context)
{
    Version1Reader reader{context, {}};
    // Files without a colour map, and entries that a map does not set, use these colours.
    FillDefaultPalette(reader.state.palette);
    const uint8_t* data = context->data;
    ByteReader header(data, context->size);
    header.Skip(4);
    uint32_t offset = header.U32();
    // The data cannot start inside the first 16 bytes, so a smaller offset, such as 0, is taken as
    // 16.
    size_t pos = offset < 16 ? 16 : offset;
    if (pos > context->size) {
        context->Fail("the data offset " + std::to_string(offset) + " lies beyond the end of the file");
        return;
    }
    // Where open figures and groups (0x15, 0x23) say they end: each end must
    // fall on a record boundary. At most a few are open at once in real files.
    struct Extent {
        uint32_t record;
        uint64_t end;
    };
    std::vector<Extent> extents;
    // Called with the start of each record. Extents ending exactly there are dropped quietly,
    // those ending earlier fell inside the record before and are reported, and later ones stay
    // open.
    auto checkExtents = [&](uint64_t boundary) {
        for (size_t i = 0; i < extents.size();) {
            if (extents[i].end > boundary) {
                ++i;
                continue;
            }
            if (extents[i].end != boundary) {
                context->Problem(RecordName(data[extents[i].record], extents[i].record) + ": its extent ends at " +
                                 std::to_string(extents[i].end) + ", inside a record");
            }
            // The index is not advanced, because the next extent has moved into this place.
            extents.erase(extents.begin() + static_cast<std::ptrdiff_t>(i));
        }
    };
    while (!context->failed) {
        checkExtents(pos);
        if (pos >= context->size) {
            context->Fail("no End record (the file ends after " + std::to_string(pos) + " bytes)");
            return;
        }
        // Reads the type and length; afterwards frame.pos is the size of that header and the
        // record's data starts at pos + frame.pos.
        ByteReader frame(data + pos, context->size - pos);
        uint32_t type = frame.U8();
        uint32_t length = 0;
        if (!ReadVariableLength(&frame, &length)) {
            context->Fail("the length of " + RecordName(type, static_cast<uint32_t>(pos)) +
                          " is cut off by the end of the file");
            return;
        }
        if (!RecordFits(context, type, pos, length, frame.Left())) {
            return;
        }
        ++context->report->records;
        if (type == V1_END) {
            context->report->endFound = true;
            // The subtraction relies on RecordFits having accepted the length against the bytes
            // left.
            context->report->bytesAfterEnd = static_cast<uint32_t>(context->size - pos - frame.pos - length);
            for (const Extent& extent : extents) {
                context->Problem(RecordName(data[extent.record], extent.record) +
                                 ": its extent runs past the End record");
            }
            break;
        }
        // Figures beyond 64 open ones are still read, but their ends are not checked.
        if ((type == V1_START_FIGURE || type == V1_GROUP) && length >= 4 && extents.size() < 64) {
            // The extent counts from the end of its own field.
            uint64_t field = pos + frame.pos;
            ByteReader r(data + field, length);
            extents.push_back(Extent{static_cast<uint32_t>(pos), field + 4 + r.U32()});
        }
        ByteReader record(data + pos + frame.pos, length);
        reader.Record(type, static_cast<uint32_t>(pos), record);
        // Advances by at least the type byte, even for an empty record, so the loop comes to an
        // end.
        pos += frame.pos + length;
    }
    if (!reader.sawStart && !context->failed) {
        context->Remark("no Start record: the page is sized from what it holds");
    }
    // A file that is one type-1 bitmap (as the module saves them) gives the
    // bitmap's pixel size in its Start record, not a physical size: the page
    // is the bitmap at its resolution (96 dpi when it gives none).
    Picture* picture = context->picture;
    // The object count matters as well as the bitmap count: with another shape beside the bitmap,
    // changing the page would shift the two against each other.
    if (!context->failed && reader.type1Bitmaps == 1 && picture->objects.size() == 1 &&
        picture->objects[0].kind == OBJECT_BITMAP) {
        PictureBitmap& bitmap = picture->bitmaps[0];
        double xr = bitmap.xResolution ? bitmap.xResolution : 96;
        double yr = bitmap.yResolution ? bitmap.yResolution : 96;
        context->left = 0;
        context->bottom = 0;
        // In 1/1200 inch: 300 pixels at 150 dpi give 300 * 1200 / 150 = 2400, which is 2 inches.
        context->right = bitmap.width * 1200.0 / xr;
        context->top = bitmap.height * 1200.0 / yr;
        Affine place;
        place.a = 1200.0 / xr;
        place.d = -1200.0 / yr;
        place.f = context->top;
        // Replaces the matrix that Bitmap made from the Start record's size, so that the image
        // again covers the page exactly.
        bitmap.matrix = ToPictureMatrix(place);
    }
}
