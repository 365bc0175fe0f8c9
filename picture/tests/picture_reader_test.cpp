// The picture reader on small hand-made files (a few bytes each, built by the
// helpers below), and on the real files of ../shared/realwpg when present.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture/picture_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian 16-bit words.
Bytes W(std::initializer_list<int> words)
{
    // Keeps the low 16 bits of each value, low byte first: 1200 becomes B0 04, and 0xFFFF becomes
    // FF FF.
    Bytes out;
    for (int w : words) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    }
    return out;
}

// Little-endian 32-bit words. Tests also use them for 16.16 fixed-point numbers, where 0x20000
// stands for 2.0 and 90 << 16 for 90 degrees.
Bytes L(std::initializer_list<int64_t> dwords)
{
    Bytes out;
    for (int64_t d : dwords) {
        uint32_t v = static_cast<uint32_t>(d);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return out;
}

// Joins byte strings in the order given. Most records below are made this way because they mix
// single bytes with 16-bit and 32-bit words.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The variable-length form: short below 0xFF, else the word form.
Bytes Length(size_t n)
{
    // A length of 254 still takes one byte, while 255 becomes FF FF 00, since 0xFF itself
    // announces the word. The longer form, whose first word has 0x8000 set, is not built here; the
    // table's long-length case spells out its bytes.
    if (n < 0xFF) return Bytes{static_cast<uint8_t>(n)};
    return Cat({Bytes{0xFF}, W({static_cast<int>(n)})});
}

// Builds the 16 header bytes ReadPicture looks at: the version lands at offset 10 and the key at
// offset 12. The 0x10 at offset 4 is the data offset, so the records begin right after the header.
Bytes Header(int major, int key = 0)
{
    return Cat({Bytes{0xFF, 0x57, 0x50, 0x43, 0x10, 0, 0, 0, 0x01, 0x16, static_cast<uint8_t>(major), 0},
                W({key, 0})});
}

// Version 1.
Bytes R1(int type, const Bytes& data)
{
    return Cat({Bytes{static_cast<uint8_t>(type)}, Length(data.size()), data});
}
// Its data is six bytes, so the whole record takes eight. Width and height become the right and
// top of the picture's extent, with the origin at the lower left.
Bytes Start1(int width, int height) { return R1(0x0F, Cat({Bytes{1, 0}, W({width, height})})); }
Bytes End1() { return R1(0x10, {}); }
// Puts the header before the records and adds nothing else. The End record is left to the caller,
// so that a file without one can be made too.
Bytes V1(std::initializer_list<Bytes> records)
{
    Bytes out = Header(1);
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}
Bytes Fill1(int style, int colour) { return R1(0x01, {static_cast<uint8_t>(style), static_cast<uint8_t>(colour)}); }
Bytes Line1(int style, int colour, int width)
{
    return R1(0x02, Cat({Bytes{static_cast<uint8_t>(style), static_cast<uint8_t>(colour)}, W({width})}));
}
// The count is half the number of values, so coordinates must come in pairs: {0, 0, 10, 10, 20, 0}
// writes a count of 3 followed by six words.
Bytes Points1(int type, std::initializer_list<int> xy)
{
    return R1(type, Cat({W({static_cast<int>(xy.size() / 2)}), W(xy)}));
}
// Angles from 0 to 360 ask for the whole ellipse, which the reader turns into one closed subpath.
Bytes Ellipse1(int cx, int cy, int rx, int ry) { return R1(0x09, W({cx, cy, rx, ry, 0, 0, 360, 0})); }
// The map starts at index 0 and holds a third as many entries as there are bytes, so six bytes set
// the colours 0 and 1 and leave the others at their defaults.
Bytes ColourMap1(std::initializer_list<uint8_t> rgb)
{
    return R1(0x0E, Cat({W({0, static_cast<int>(rgb.size() / 3)}), Bytes(rgb)}));
}

// Version 2.
Bytes R2(int cls, int type, int extension, const Bytes& data)
{
    return Cat({Bytes{static_cast<uint8_t>(cls), static_cast<uint8_t>(type)}, Length(extension),
                Length(data.size()), data});
}
// The same rectangle is written twice and both resolutions are 1200, so a test built on this
// helper cannot tell which of the two rectangles sizes the page. The zero byte after the
// resolutions picks 16-bit coordinates.
Bytes Start2(int left, int bottom, int right, int top)
{
    return R2(4, 0x01, 0, Cat({W({1200, 1200}), Bytes{0}, W({left, bottom, right, top}),
                               W({left, bottom, right, top}), W({0})}));
}
Bytes End2() { return R2(4, 0x02, 0, {}); }
Bytes V2(std::initializer_list<Bytes> records)
{
    Bytes out = Header(2);
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}
// The extension is the number of following records this one owns. The flags must not announce a
// matrix, since its values would have to stand between the flags and the count; tests that need
// one build the record by hand.
Bytes Polyline2(int flags, std::initializer_list<int> xy, int extension = 0)
{
    return R2(4, 0x15, extension, Cat({W({flags, static_cast<int>(xy.size() / 2)}), W(xy)}));
}

// High bits of a version 2 object's flag word. The tests combine them with low bits such as 0x0002
// and 0x0008, which say that translation or scale values follow the flags.
constexpr int FRAMED = 0x8000;
constexpr int CLOSED = 0x4000;
constexpr int FILLED = 0x2000;

struct Read {
    PictureReadResult result;
    Picture picture;
    PictureReport report;
};

// Each call starts with a fresh picture and report, so no state passes from one file to the next.
// The limits can be replaced for the tests that want to run into them.
Read ReadBytes(const Bytes& file, const PictureLimits& limits = PictureLimits{})
{
    Read read;
    read.result = ReadPicture(file.data(), file.size(), limits, &read.picture, &read.report);
    return read;
}

void ExpectPoint(const PicturePoint& p, double x, double y)
{
    // The tolerance covers float storage and the rounding of the curve and angle calculations; the
    // expected values are mostly whole page units.
    EXPECT_NEAR(p.x, x, 0.01);
    EXPECT_NEAR(p.y, y, 0.01);
}

void ExpectColour(const PictureColor& c, uint32_t rgb)
{
    // Packs the channels as 0xRRGGBB, so pure red compares as 0xFF0000. Alpha is not compared.
    EXPECT_EQ(c.r << 16 | c.g << 8 | c.b, rgb);
}

// Bounds of a path in page space.
struct Box {
    // Starts inside out, so that the first point replaces all four limits. A path without points
    // would keep these values and fail any comparison with real coordinates.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
};
Box Bounds(const PicturePath& path)
{
    Box box;
    auto add = [&](const PicturePoint& p) {
        box.minX = std::fmin(box.minX, p.x);
        box.maxX = std::fmax(box.maxX, p.x);
        box.minY = std::fmin(box.minY, p.y);
        box.maxY = std::fmax(box.maxY, p.y);
    };
    for (const PictureSubpath& s : path.subpaths) {
        add(s.start);
        // Takes end points and leaves the controls out. For an upright ellipse cut into quarters
        // the ends are the extreme points, so the box is exact; for a freely bending curve it
        // could be too small.
        for (const PictureSegment& g : s.segments) add(g.end);
    }
    return box;
}

// ---------------------------------------------------------------- the table

struct Case {
    const char* name;
    Bytes file;
    const char* error;  // nullptr: reads; else part of the message
    // The four counts are compared after a failed reading too. The file without End_WPG, for
    // example, expects an error and still one path, because what came before the fault is kept.
    size_t paths;
    size_t bitmaps;
    size_t texts;
    size_t notes;
    const char* problem;  // part of a finding expected in the report, or nullptr
};

// A version 1 figure states its extent from behind its own double word. An extent of 10 covers
// just the five words that follow it, so the figure holds nothing. With 17 the extent reaches
// seven bytes into the twelve-byte polyline after it and ends inside that record. With 40 it goes
// past the two-byte End record. The last two are findings and do not stop the reading.
std::vector<Case> Cases()
{
    // For the version 1 bitmaps eight pixels wide at 1 bit, a row is one byte, and 0x81 repeats
    // the next byte once. Two such pairs make two rows, which is too few for a height of 3 and
    // leaves 2 bytes over for a height of 1. 0x82 repeats the byte twice, so it runs 1 byte past
    // the end of its row.
    return {
        {"v1 polyline", V1({Start1(100, 100), Points1(0x06, {0, 0, 10, 10, 20, 0}), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 polygon", V1({Start1(100, 100), Points1(0x08, {0, 0, 10, 10, 20, 0}), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 line", V1({Start1(100, 100), R1(0x05, W({0, 0, 50, 50})), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 rectangle", V1({Start1(100, 100), R1(0x07, W({10, 10, 50, 20})), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 ellipse", V1({Start1(100, 100), Ellipse1(50, 50, 10, 20), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 curved polyline", V1({Start1(100, 100), R1(0x13, Cat({L({0}), W({4, 0, 0, 0, 10, 10, 10, 10, 0})})), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 curved polygon", V1({Start1(100, 100), Points1(0x1F, {0, 0, 0, 10, 10, 10, 10, 0}), End1()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v1 settings, figure, group, object number, version mark are not drawn",
         V1({Start1(100, 100), R1(0x33, {1, 2}), R1(0x19, Bytes(11, 0)), R1(0x28, W({33})),
             R1(0x15, Cat({L({10}), W({0, 0, 0, 10, 10})})), R1(0x23, Cat({L({8 + 8}), W({0, 0, 10, 10})})),
             R1(0x24, W({0x88, 0, 0})), R1(0x30, {}), R1(0x31, {}), End1()}),
         nullptr, 0, 0, 0, 0, nullptr},
        {"v1 figure whose extent ends inside a record",
         V1({Start1(100, 100), R1(0x15, Cat({L({17}), W({0, 0, 0, 10, 10})})), Points1(0x06, {0, 0, 1, 1}), End1()}),
         nullptr, 1, 0, 0, 0, "inside a record"},
        {"v1 figure whose extent runs past the End record",
         V1({Start1(100, 100), R1(0x15, Cat({L({40}), W({0, 0, 0, 10, 10})})), End1()}), nullptr, 0, 0, 0, 0,
         "past the End record"},
        {"v1 original-object wrapper skipped whole",
         V1({Start1(100, 100), R1(0x2F, Cat({Points1(0x08, {0, 0, 10, 10, 20, 0}), R1(0x30, {})})), End1()}),
         nullptr, 0, 0, 0, 0, nullptr},
        {"v1 unknown record noted", V1({Start1(100, 100), R1(0x3A, {1, 2, 3}), End1()}), nullptr, 0, 0, 0, 1, nullptr},
        {"v1 PostScript kept as a note", V1({Start1(100, 100), R1(0x11, {'%', '!'}), End1()}), nullptr, 0, 0, 0, 1, nullptr},
        {"v1 bytes after the End record", Cat({V1({Start1(100, 100), End1()}), Bytes{1, 2, 3}}), nullptr, 0, 0, 0, 0, nullptr},
        {"v1 polygon whose count runs past its record",
         V1({Start1(100, 100), R1(0x08, W({5, 0, 0, 1, 1})), End1()}), nullptr, 0, 0, 0, 1, "point count runs past"},
        {"v1 colour map past entry 255", V1({Start1(100, 100), R1(0x0E, Cat({W({255, 2}), Bytes(6, 9)})), End1()}),
         nullptr, 0, 0, 0, 0, "past index 255"},
        {"v1 bitmap depth not of the format",
         V1({Start1(8, 1), R1(0x0B, Cat({W({8, 1, 3, 75, 75}), Bytes{0x81, 0}})), End1()}), nullptr, 0, 0, 0, 1, "bits per pixel"},
        {"v1 bitmap rows end early",
         V1({Start1(8, 3), R1(0x0B, Cat({W({8, 3, 1, 75, 75}), Bytes{0x81, 0xF0, 0x81, 0x0F}})), End1()}),
         nullptr, 0, 1, 0, 0, "rows end early"},
        {"v1 bitmap bytes left over",
         V1({Start1(8, 1), R1(0x0B, Cat({W({8, 1, 1, 75, 75}), Bytes{0x81, 0xF0, 0x81, 0x00}})), End1()}),
         nullptr, 0, 1, 0, 0, "2 bytes left over"},
        {"v1 bitmap row overrun",
         V1({Start1(8, 2), R1(0x0B, Cat({W({8, 2, 1, 75, 75}), Bytes{0x82, 0xF0, 0x81, 0x0F}})), End1()}),
         nullptr, 0, 1, 0, 0, "runs 1 bytes past its end"},
        {"v1 two bitmaps, both read",
         V1({Start1(8, 1), R1(0x14, Cat({W({0, 0, 0, 8, 1}), W({8, 1, 1, 75, 75}), Bytes{0x81, 0xF0}})),
             R1(0x14, Cat({W({0, 0, 0, 8, 1}), W({1, 1, 8, 75, 75}), Bytes{0x81, 7}})), End1()}),
         nullptr, 0, 2, 0, 0, nullptr},
        {"v1 key set: read as plain", Cat({Header(1, 0x3030), Start1(10, 10), End1()}), nullptr, 0, 0, 0, 0, "encryption key"},

        {"not WPG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a WPG file", 0, 0, 0, 0, nullptr},
        {"header cut short", Bytes{0xFF, 0x57, 0x50, 0x43, 0x10}, "header too short", 0, 0, 0, 0, nullptr},
        {"version 3", Cat({Header(3), End1()}), "version 3", 0, 0, 0, 0, nullptr},
        {"data offset beyond the end", Cat({Bytes{0xFF, 0x57, 0x50, 0x43, 0xFF, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0}}),
         "beyond the end", 0, 0, 0, 0, nullptr},
        {"v1 record past the end", Cat({Header(1), Start1(10, 10), Bytes{0x08, 0x20, 1, 0}}), "bytes past the end", 0, 0, 0, 0, nullptr},
        {"v1 length cut off", Cat({Header(1), Start1(10, 10), Bytes{0x08, 0xFF, 0x01}}), "cut off", 0, 0, 0, 0, nullptr},
        {"v1 no End record", Cat({Header(1), Start1(10, 10)}), "no End record", 0, 0, 0, 0, nullptr},
        {"v1 long length form", Cat({Header(1), Start1(10, 10), Bytes{0x3A, 0xFF, 0x00, 0x80, 0x02, 0x00, 7, 7}, End1()}),
         nullptr, 0, 0, 0, 1, nullptr},

        {"v2 framed polyline", V2({Start2(0, 0, 100, 100), Polyline2(FRAMED, {0, 0, 10, 10}), End2()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v2 polyline with neither frame nor fill draws nothing",
         V2({Start2(0, 0, 100, 100), Polyline2(CLOSED, {0, 0, 10, 10, 20, 0}), End2()}), nullptr, 0, 0, 0, 0, nullptr},
        {"v2 polyspline", V2({Start2(0, 0, 100, 100), R2(4, 0x16, 0, Cat({W({FRAMED, 3}), W({0, 0, 10, 10, 20, 0})})), End2()}),
         nullptr, 1, 0, 0, 0, nullptr},
        {"v2 settings records skipped",
         V2({R2(4, 0x01, 3, Cat({W({1200, 1200}), Bytes{0}, W({0, 0, 10, 10, 0, 0, 10, 10, 0})})),
             R2(3, 0x03, 0, Bytes(8, 0)), R2(3, 0x04, 0, Bytes(4, 0)), R2(3, 0x39, 0, Bytes(5, 0)), End2()}),
         nullptr, 0, 0, 0, 0, nullptr},
        {"v2 unknown record and what it owns skipped",
         V2({Start2(0, 0, 100, 100), R2(4, 0x3C, 1, {1}), Polyline2(FRAMED, {0, 0, 1, 1}), End2()}), nullptr, 0, 0, 0, 1, nullptr},
        {"v2 owners still open at End_WPG",
         V2({Start2(0, 0, 100, 100), R2(4, 0x20, 3, Cat({W({0}), W({0, 0, 1, 1})})), Polyline2(FRAMED, {0, 0, 1, 1}), End2()}),
         nullptr, 1, 0, 0, 0, "run past End_WPG"},
        {"v2 bitmap that owns nothing", V2({Start2(0, 0, 100, 100), R2(4, 0x1B, 0, Cat({W({0}), W({0, 0, 1, 1}), W({75, 75})})), End2()}),
         nullptr, 0, 0, 0, 1, "owns no data"},
        {"v2 bitmap with an unknown colour format",
         V2({Start2(0, 0, 100, 100), R2(4, 0x1B, 1, Cat({W({0}), W({0, 0, 1, 1}), W({75, 75})})),
             R2(4, 0x0E, 0, Cat({W({1, 1}), Bytes{9, 0, 0}})), End2()}),
         nullptr, 0, 0, 0, 1, "colour format 9"},
        {"v2 compressed bitmap ends early",
         V2({Start2(0, 0, 100, 100), R2(4, 0x1B, 1, Cat({W({0}), W({0, 0, 1, 1}), W({75, 75})})),
             R2(4, 0x0E, 0, Cat({W({4, 3}), Bytes{4, 1, 0x7D, 0x01, 0x83, 1}})), End2()}),
         nullptr, 0, 1, 0, 0, "makes 1 of 3 rows"},
        {"v2 plain bitmap with bytes left over",
         V2({Start2(0, 0, 100, 100), R2(4, 0x1B, 1, Cat({W({0}), W({0, 0, 1, 1}), W({75, 75})})),
             R2(4, 0x0E, 0, Cat({W({2, 1}), Bytes{4, 0, 1, 1, 1}})), End2()}),
         nullptr, 0, 1, 0, 0, "1 bytes left over"},
        {"v2 object capsule owns its members like a group",
         V2({Start2(0, 0, 100, 100), R2(4, 0x21, 1, W({0})), Polyline2(FRAMED, {0, 0, 1, 1}), End2()}), nullptr, 1, 0, 0, 0, nullptr},
        {"v2 object image kept as a note, what it owns skipped",
         V2({Start2(0, 0, 100, 100), R2(4, 0x12, 1, {1, 2}), Polyline2(FRAMED, {0, 0, 1, 1}), End2()}), nullptr, 0, 0, 0, 1, nullptr},
        {"v2 double-precision colours, pen size, cap and pattern",
         V2({Start2(0, 0, 100, 100), R2(4, 0x26, 0, W({0xFFFF, 0, 0, 0})), R2(4, 0x2C, 0, L({0x30000})),
             R2(4, 0x2D, 0, {3}), R2(4, 0x35, 0, W({2})), R2(4, 0x29, 0, W({3})), Polyline2(FRAMED, {0, 0, 1, 1}), End2()}),
         nullptr, 1, 0, 0, 0, nullptr},
        {"v2 pen colour too short", V2({Start2(0, 0, 100, 100), R2(4, 0x25, 0, {1, 2}), End2()}), nullptr, 0, 0, 0, 1, "too short"},
        {"v2 first record not Start_WPG", V2({Polyline2(FRAMED, {0, 0, 1, 1}), End2()}), "not Start_WPG", 0, 0, 0, 0, nullptr},
        {"v2 encrypted", Cat({Header(2, 7), Start2(0, 0, 1, 1), End2()}), "encrypted", 0, 0, 0, 0, nullptr},
        {"v2 no End_WPG", V2({Start2(0, 0, 100, 100), Polyline2(FRAMED, {0, 0, 1, 1})}), "no End_WPG", 1, 0, 0, 0, nullptr},
        {"v2 unknown precision", V2({R2(4, 0x01, 0, Cat({W({1200, 1200}), Bytes{7}, Bytes(18, 0)})), End2()}), "precision 7", 0, 0, 0, 0, nullptr},
        {"v2 record header cut off", Cat({Header(2), Start2(0, 0, 1, 1), Bytes{4, 0x15, 0xFF}}), "cut off", 0, 0, 0, 0, nullptr},
    };
}

TEST(PictureReader, HandMadeFiles)
{
    for (const Case& c : Cases()) {
        // Names the case in each failure message, since all of them fail on the same source lines.
        SCOPED_TRACE(c.name);
        Read read = ReadBytes(c.file);
        if (c.error) {
            EXPECT_FALSE(read.result.ok);
            // The errors in this table are faults of the file. None may be reported as a limit,
            // because callers treat the two differently.
            EXPECT_FALSE(read.result.overLimit);
            EXPECT_NE(read.result.message.find(c.error), std::string::npos) << read.result.message;
        } else {
            EXPECT_TRUE(read.result.ok) << read.result.message;
        }
        EXPECT_EQ(read.picture.paths.size(), c.paths);
        EXPECT_EQ(read.picture.bitmaps.size(), c.bitmaps);
        EXPECT_EQ(read.picture.texts.size(), c.texts);
        EXPECT_EQ(read.picture.notes.size(), c.notes);
        // Each path, bitmap and text has one entry in the drawing order. Of the notes, just a
        // PostScript one has a place there. No case expects more than one note, so looking at the
        // first is enough, and the comparison adds 1 or 0.
        EXPECT_EQ(read.picture.objects.size(), read.picture.paths.size() + read.picture.bitmaps.size() +
                                                   read.picture.texts.size() +
                                                   (c.notes && read.picture.notes[0].kind == NOTE_POSTSCRIPT));
        if (c.problem) {
            bool found = false;
            // The expected words may turn up in the problems, the remarks or a bitmap's own check,
            // and a match in one of the three is enough. The ignored version 1 key, for instance,
            // is a remark.
            for (const std::string& p : read.report.problems) found |= p.find(c.problem) != std::string::npos;
            for (const std::string& p : read.report.remarks) found |= p.find(c.problem) != std::string::npos;
            for (const PictureBitmapCheck& b : read.report.bitmapChecks) found |= b.problem.find(c.problem) != std::string::npos;
            EXPECT_TRUE(found) << "no finding with \"" << c.problem << "\"";
        } else if (!c.error) {
            // A case that names no finding must have none, although remarks are allowed. The first
            // problem is read for the message only when the check fails, and then the list has an
            // entry.
            EXPECT_TRUE(read.report.problems.empty()) << read.report.problems[0];
        }
    }
}

// ---------------------------------------------------------------- version 1

TEST(PictureReaderVersion1, PolygonInPageSpaceWithItsPenAndBrush)
{
    // The fill and line records set state that the polygon after them picks up: fill colour 12,
    // line colour 0 and a width of 14.
    Read read = ReadBytes(V1({Start1(1000, 800), Fill1(1, 12), Line1(1, 0, 14),
                              Points1(0x08, {0, 0, 100, 0, 0, 100}), End1()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    EXPECT_EQ(read.picture.version, 1u);
    EXPECT_EQ(read.picture.page.width, 1000);
    EXPECT_EQ(read.picture.page.height, 800);
    EXPECT_EQ(read.picture.page.unitsPerInchX, 1200);
    ASSERT_EQ(read.picture.paths.size(), 1u);
    const PicturePath& path = read.picture.paths[0];
    ASSERT_EQ(path.subpaths.size(), 1u);
    const PictureSubpath& s = path.subpaths[0];
    EXPECT_TRUE(s.closed);
    // On a page 800 high, y = 0 in the file is the bottom edge and becomes 800, while y = 100
    // becomes 700.
    ExpectPoint(s.start, 0, 800);
    // Three points give two segments. The line back to the start is expressed by the closed flag
    // and must not appear as a third.
    ASSERT_EQ(s.segments.size(), 2u);
    ExpectPoint(s.segments[0].end, 100, 800);
    ExpectPoint(s.segments[1].end, 0, 700);
    EXPECT_EQ(path.brush.kind, BRUSH_SOLID);
    ExpectColour(path.brush.color, 0xFF0000);
    EXPECT_TRUE(path.pen.visible);
    EXPECT_EQ(path.pen.width, 14);
    ExpectColour(path.pen.color, 0x000000);
}

TEST(PictureReaderVersion1, StylesZeroMeanNoFillAndNoLine)
{
    Read read = ReadBytes(V1({Start1(100, 100), Fill1(0, 12), Line1(0, 0, 1), Points1(0x08, {0, 0, 1, 0, 0, 1}),
                              Line1(1, 0, 1), Points1(0x06, {0, 0, 1, 1}), End1()}));
    // The polygon keeps its path although it is neither filled nor stroked. Version 2 behaves
    // differently: its polyline with neither flag set is expected to leave no path at all, as the
    // table shows.
    ASSERT_EQ(read.picture.paths.size(), 2u);
    EXPECT_EQ(read.picture.paths[0].brush.kind, BRUSH_NONE);
    EXPECT_FALSE(read.picture.paths[0].pen.visible);
    // An open polyline is never filled; width 1 is a hairline.
    EXPECT_EQ(read.picture.paths[1].brush.kind, BRUSH_NONE);
    EXPECT_FALSE(read.picture.paths[1].subpaths[0].closed);
    EXPECT_EQ(read.picture.paths[1].pen.width, 0);
}

TEST(PictureReaderVersion1, ColourMapThenDefaultPalette)
{
    struct Entry {
        int index;
        uint32_t rgb;
    };
    // Without a colour map: 16 standard colours, a grey ramp, hue rings, blacks.
    for (Entry e : {Entry{9, 0x0000FF}, Entry{16, 0x000000}, Entry{31, 0xFFFFFF}, Entry{32, 0x0000FF},
                    Entry{36, 0xFF00FF}, Entry{0x60, 0xB6FFB6}, Entry{0xE0, 0x2C2C41}, Entry{248, 0x000000}}) {
        SCOPED_TRACE(e.index);
        // A new file for each index, with no colour map in it, so the brush shows the default
        // palette's entry unchanged.
        Read read = ReadBytes(V1({Start1(10, 10), Fill1(1, e.index), Points1(0x08, {0, 0, 1, 0, 0, 1}), End1()}));
        ASSERT_EQ(read.picture.paths.size(), 1u);
        ExpectColour(read.picture.paths[0].brush.color, e.rgb);
    }
    // A map changes only the entries it names, for the records after it.
    Read read = ReadBytes(V1({Start1(10, 10), Fill1(1, 1), Points1(0x08, {0, 0, 1, 0, 0, 1}),
                              ColourMap1({1, 2, 3, 4, 5, 6}), Points1(0x08, {0, 0, 1, 0, 0, 1}), Fill1(1, 2),
                              Points1(0x08, {0, 0, 1, 0, 0, 1}), End1()}));
    ASSERT_EQ(read.picture.paths.size(), 3u);
    ExpectColour(read.picture.paths[0].brush.color, 0x00007F);
    // The fill colour was chosen as index 1 before the map arrived, yet the second polygon shows
    // the new entry 040506. The index is therefore looked up when a shape is made, not when the
    // fill record is read. Index 2 lies outside the two-entry map and keeps its default.
    ExpectColour(read.picture.paths[1].brush.color, 0x040506);
    ExpectColour(read.picture.paths[2].brush.color, 0x007F00);
}

TEST(PictureReaderVersion1, TransformationAppliesToTheNextShapeOnly)
{
    // sx 2, sy 1, translation (100.5, 50).
    Bytes transform = R1(0x2E, Cat({W({0x1F, 0}), L({0x20000, 0x10000, 0, 0}), W({0x8000}), L({100}), W({0}),
                                    L({50}), Bytes(8, 0)}));
    // The settings record between the transformation and the first ellipse draws nothing, so it
    // must not use the transformation up.
    Read read = ReadBytes(V1({Start1(1000, 1000), transform, R1(0x28, W({33})), Ellipse1(10, 10, 5, 5),
                              Ellipse1(10, 10, 5, 5), End1()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.paths.size(), 2u);
    Box moved = Bounds(read.picture.paths[0]);
    // The ellipse spans 5 to 15 both ways. In x that gives 2 * 5 + 100.5 = 110.5 and 2 * 15 +
    // 100.5 = 130.5. In y it gives 55 to 65, which the flip on a page 1000 high turns into 935 to
    // 945.
    EXPECT_NEAR(moved.minX, 110.5, 0.01);
    EXPECT_NEAR(moved.maxX, 130.5, 0.01);
    EXPECT_NEAR(moved.minY, 1000 - 65, 0.01);
    EXPECT_NEAR(moved.maxY, 1000 - 55, 0.01);
    // The second ellipse has the same numbers as the first and has to stay at 5 to 15, which shows
    // that the transformation was dropped after one shape.
    Box plain = Bounds(read.picture.paths[1]);
    EXPECT_NEAR(plain.minX, 5, 0.01);
    EXPECT_NEAR(plain.maxX, 15, 0.01);
}

TEST(PictureReaderVersion1, EllipseIsFourClosedCubics)
{
    Read read = ReadBytes(V1({Start1(100, 100), Fill1(1, 1), Ellipse1(50, 40, 20, 10), End1()}));
    ASSERT_EQ(read.picture.paths.size(), 1u);
    const PictureSubpath& s = read.picture.paths[0].subpaths[0];
    EXPECT_TRUE(s.closed);
    // One cubic for each quarter; the last one ends where the subpath started.
    ASSERT_EQ(s.segments.size(), 4u);
    for (const PictureSegment& g : s.segments) EXPECT_EQ(g.kind, SEGMENT_CUBIC);
    Box box = Bounds(read.picture.paths[0]);
    EXPECT_NEAR(box.minX, 30, 0.01);
    EXPECT_NEAR(box.maxX, 70, 0.01);
    // The centre at 40 with a radius of 10 spans 30 to 50 in the file, which is 50 to 70 when
    // measured from the top of a page 100 high.
    EXPECT_NEAR(box.minY, 50, 0.01);
    EXPECT_NEAR(box.maxY, 70, 0.01);
    EXPECT_EQ(read.picture.paths[0].brush.kind, BRUSH_SOLID);
}

TEST(PictureReaderVersion1, CurvedPolygonIsClosedAndFilledCurvedPolylineIsOpen)
{
    // Both records hold the same four points, so any difference between the two paths comes from
    // the record type alone. The polyline has an extra double word in front of its count.
    Read read = ReadBytes(V1({Start1(100, 100), Fill1(1, 1),
                              Points1(0x1F, {0, 0, 0, 10, 10, 10, 10, 0}),
                              R1(0x13, Cat({L({0}), W({4, 0, 0, 0, 10, 10, 10, 10, 0})})), End1()}));
    ASSERT_EQ(read.picture.paths.size(), 2u);
    const PicturePath& polygon = read.picture.paths[0];
    EXPECT_TRUE(polygon.subpaths[0].closed);
    EXPECT_EQ(polygon.brush.kind, BRUSH_SOLID);
    // Four points make one cubic: the start, two controls and the end. The controls are taken as
    // they stand, so (0, 10) turns into (0, 90) on the page.
    ASSERT_EQ(polygon.subpaths[0].segments.size(), 1u);
    EXPECT_EQ(polygon.subpaths[0].segments[0].kind, SEGMENT_CUBIC);
    ExpectPoint(polygon.subpaths[0].segments[0].control1, 0, 90);
    ExpectPoint(polygon.subpaths[0].segments[0].end, 10, 100);
    const PicturePath& polyline = read.picture.paths[1];
    EXPECT_FALSE(polyline.subpaths[0].closed);
    EXPECT_EQ(polyline.brush.kind, BRUSH_NONE);
    ASSERT_EQ(polyline.subpaths[0].segments.size(), 1u);
    EXPECT_EQ(polyline.subpaths[0].segments[0].kind, SEGMENT_CUBIC);
}

TEST(PictureReaderVersion1, BitmapRowsThroughTheColourMap)
{
    // 8 x 2 at 1 bit: F0 (a repeat run), then 0F (a literal).
    Read read = ReadBytes(V1({Start1(800, 200), ColourMap1({0, 0, 0, 255, 255, 255}),
                              R1(0x0B, Cat({W({8, 2, 1, 75, 75}), Bytes{0x81, 0xF0, 0x01, 0x0F}})), End1()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    // F0 sets the left four pixels of the upper row and 0F the right four of the lower row. Entry
    // 1 of the map is white, so the set bits come out as 255. The two rows differ, which would
    // reveal a bitmap read upside down.
    ASSERT_EQ(read.picture.bitmaps.size(), 1u);
    const PictureBitmap& b = read.picture.bitmaps[0];
    EXPECT_EQ(b.width, 8u);
    EXPECT_EQ(b.height, 2u);
    EXPECT_EQ(b.sourceBitsPerPixel, 1u);
    ASSERT_EQ(b.pixels.size(), 8u * 2 * 3);
    // Reads the red channel; the map holds just black and white, so one channel tells them apart.
    auto pixel = [&](int x, int y) { return b.pixels[(y * 8 + x) * 3]; };
    EXPECT_EQ(pixel(0, 0), 255);
    EXPECT_EQ(pixel(4, 0), 0);
    EXPECT_EQ(pixel(0, 1), 0);
    EXPECT_EQ(pixel(7, 1), 255);
    // A file of one type 1 bitmap is that bitmap at its resolution (75 dpi:
    // 16 units per pixel), whatever its Start record says; top row at the top.
    EXPECT_FLOAT_EQ(read.picture.page.width, 8 * 16);
    EXPECT_FLOAT_EQ(read.picture.page.height, 2 * 16);
    EXPECT_FLOAT_EQ(b.matrix.a, 16);
    // Positive on the page because FinishPicture turns the sign. In the file's y-up coordinates
    // the same bitmap hangs down from the top edge with d = -16.
    EXPECT_FLOAT_EQ(b.matrix.d, 16);
    EXPECT_FLOAT_EQ(b.matrix.e, 0);
    EXPECT_FLOAT_EQ(b.matrix.f, 0);
    ASSERT_EQ(read.report.bitmapChecks.size(), 1u);
    EXPECT_EQ(read.report.bitmapChecks[0].rowsDecoded, 2u);
    EXPECT_EQ(read.report.bitmapChecks[0].bytesLeftOver, 0u);
    EXPECT_TRUE(read.report.bitmapChecks[0].problem.empty());
}

TEST(PictureReaderVersion1, Type1BitmapBesideShapesFillsThePage)
{
    // The same bitmap as before with a polyline beside it. The page now keeps the 800 x 200 of the
    // Start record and the bitmap is stretched over it: 800 / 8 = 100 and 200 / 2 = 100 units per
    // pixel.
    Read read = ReadBytes(V1({Start1(800, 200), R1(0x0B, Cat({W({8, 2, 1, 75, 75}), Bytes{0x81, 0xF0, 0x01, 0x0F}})),
                              Points1(0x06, {0, 0, 10, 10}), End1()}));
    ASSERT_EQ(read.picture.bitmaps.size(), 1u);
    EXPECT_FLOAT_EQ(read.picture.page.width, 800);
    EXPECT_FLOAT_EQ(read.picture.bitmaps[0].matrix.a, 100);
    EXPECT_FLOAT_EQ(read.picture.bitmaps[0].matrix.d, 100);
}

TEST(PictureReaderVersion1, Type2BitmapIsPlacedInItsBox)
{
    // Box (100, 200)-(300, 600), y up, on a page 1000 high; 4-bit, 2 x 1.
    Read read = ReadBytes(V1({Start1(1000, 1000),
                              R1(0x14, Cat({W({0, 100, 200, 300, 600}), W({2, 1, 4, 75, 75}), Bytes{0x01, 0x9C}})),
                              End1()}));
    ASSERT_EQ(read.picture.bitmaps.size(), 1u);
    const PictureBitmap& b = read.picture.bitmaps[0];
    // The box is 200 wide for two pixels, hence 100 each, and 400 high for one row. Its upper edge
    // at 600 lies 1000 - 600 = 400 below the top of the page.
    EXPECT_FLOAT_EQ(b.matrix.a, 100);
    EXPECT_FLOAT_EQ(b.matrix.d, 400);
    EXPECT_FLOAT_EQ(b.matrix.e, 100);
    EXPECT_FLOAT_EQ(b.matrix.f, 400);
    // High nibble first: 9 (blue) then 12 (red) of the default palette.
    EXPECT_EQ(b.pixels[2], 255);
    // Byte 2 is the blue of the first pixel and byte 3 the red of the second, so the two checks
    // together settle the nibble order.
    EXPECT_EQ(b.pixels[3], 255);
}

// ---------------------------------------------------------------- version 2

TEST(PictureReaderVersion2, FlagsChooseStrokeAndFill)
{
    // The pen and brush records come once, before both polylines. The flags of each polyline then
    // decide which of the two it uses.
    Read read = ReadBytes(V2({Start2(0, 0, 1000, 800), R2(4, 0x25, 0, {255, 0, 0, 0}), R2(4, 0x2B, 0, W({55, 55})),
                              R2(4, 0x31, 0, {0, 0, 0, 255, 0}), R2(4, 0x2E, 0, {3}),
                              Polyline2(FRAMED, {0, 0, 100, 0}), Polyline2(CLOSED | FILLED, {0, 0, 100, 0, 0, 100}),
                              End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.paths.size(), 2u);
    const PicturePath& framed = read.picture.paths[0];
    EXPECT_TRUE(framed.pen.visible);
    ExpectColour(framed.pen.color, 0xFF0000);
    EXPECT_EQ(framed.pen.width, 55);
    EXPECT_EQ(framed.pen.join, JOIN_ROUND);
    // A brush has been set by this point, so an empty one here shows that the missing fill flag
    // wins. The second path checks the same for the pen.
    EXPECT_EQ(framed.brush.kind, BRUSH_NONE);
    ExpectPoint(framed.subpaths[0].start, 0, 800);
    const PicturePath& filled = read.picture.paths[1];
    EXPECT_FALSE(filled.pen.visible);
    EXPECT_EQ(filled.brush.kind, BRUSH_SOLID);
    ExpectColour(filled.brush.color, 0x0000FF);
    EXPECT_TRUE(filled.subpaths[0].closed);
}

TEST(PictureReaderVersion2, DoublePrecisionPenAndDashes)
{
    Read read = ReadBytes(V2({Start2(0, 0, 100, 100), R2(4, 0x26, 0, W({0xFFFF, 0x8000, 0, 0})), R2(4, 0x2C, 0, L({0x30000})),
                              R2(4, 0x2D, 0, {3}), R2(4, 0x29, 0, W({3})), Polyline2(FRAMED, {0, 0, 10, 10}), End2()}));
    ASSERT_EQ(read.picture.paths.size(), 1u);
    const PicturePen& pen = read.picture.paths[0].pen;
    // Each 16-bit channel keeps its high byte, so 0xFFFF becomes FF and 0x8000 becomes 80.
    ExpectColour(pen.color, 0xFF8000);
    // The pen size is 16.16 fixed-point, and 0x30000 is 3.0.
    EXPECT_EQ(pen.width, 3);
    EXPECT_EQ(pen.cap, CAP_ROUND);
    ASSERT_EQ(pen.dashes.size(), 2u);
    EXPECT_EQ(pen.dashes[0], 73);
}

TEST(PictureReaderVersion2, ExtentOffsetAndDefaultsAreBlack)
{
    Read read = ReadBytes(V2({Start2(100, 200, 600, 700), Polyline2(FRAMED | CLOSED | FILLED, {100, 700, 600, 200, 100, 200}),
                              End2()}));
    ASSERT_EQ(read.picture.paths.size(), 1u);
    // The extent runs from 100 to 600 and from 200 to 700, so the page is 500 each way and its
    // origin lies at the file's (100, 700). The first point sits exactly there and the second in
    // the opposite corner.
    EXPECT_EQ(read.picture.page.width, 500);
    EXPECT_EQ(read.picture.page.height, 500);
    const PicturePath& path = read.picture.paths[0];
    ExpectPoint(path.subpaths[0].start, 0, 0);
    ExpectPoint(path.subpaths[0].segments[0].end, 500, 500);
    // No pen or brush record precedes the shape, so these are the colours the reader starts with.
    ExpectColour(path.pen.color, 0);
    ExpectColour(path.brush.color, 0);
}

TEST(PictureReaderVersion2, PageColourFromTheStartRecordsSolidBrush)
{
    // Has the layout Start2 writes, but with an extension of 2: it owns the next two records. That
    // ownership is what makes their brush the page's brush.
    Bytes start = R2(4, 0x01, 2, Cat({W({1200, 1200}), Bytes{0}, W({0, 0, 10, 10, 0, 0, 10, 10, 0})}));
    Read solid = ReadBytes(V2({start, R2(3, 0x31, 0, {0, 0xF0, 0xF0, 0xE0, 0}), R2(3, 0x35, 0, W({0})), End2()}));
    ASSERT_TRUE(solid.result.ok) << solid.result.message;
    EXPECT_TRUE(solid.picture.page.hasBackground);
    ExpectColour(solid.picture.page.background, 0xF0F0E0);
    // The page brush is not the shapes' brush.
    Read shapes = ReadBytes(V2({start, R2(3, 0x31, 0, {0, 0xF0, 0xF0, 0xE0, 0}), R2(3, 0x35, 0, W({0})),
                                Polyline2(CLOSED | FILLED, {0, 0, 5, 0, 0, 5}), End2()}));
    // The polygon follows the two owned records and has no brush of its own, so it has to come out
    // in the default black, not in the page colour.
    ASSERT_EQ(shapes.picture.paths.size(), 1u);
    ExpectColour(shapes.picture.paths[0].brush.color, 0x000000);
    // A gradient page takes its colours' average, with a remark.
    Read gradient = ReadBytes(V2({start, R2(3, 0x31, 0, Cat({Bytes{1}, W({2}), Bytes{0x40, 0, 0, 0, 0x80, 0x20, 0, 0}, W({1})})),
                                  R2(3, 0x35, 0, W({0})), End2()}));
    ASSERT_TRUE(gradient.result.ok) << gradient.result.message;
    EXPECT_TRUE(gradient.picture.page.hasBackground);
    // The average of each channel: (0x40 + 0x80) / 2 = 0x60 for red, (0 + 0x20) / 2 = 0x10 for
    // green, and 0 for blue.
    ExpectColour(gradient.picture.page.background, 0x601000);
    EXPECT_EQ(gradient.report.remarks.size(), 1u);
}

TEST(PictureReaderVersion2, GroupMatrixComposesWithTheMembers)
{
    // Group: translate by (100, 0). Member: scale 2 about the origin.
    Bytes group = R2(4, 0x20, 2, Cat({W({0x0002, 0}), L({100}), W({0}), L({0}), W({0, 0, 10, 10})}));
    // With 0x0008 in the flags, two 16.16 factors stand before the point count. 0x20000 is 2.0, so
    // the polyline doubles in both directions.
    Bytes scaled = R2(4, 0x15, 0, Cat({W({FRAMED | 0x0008}), L({0x20000, 0x20000}), W({2, 0, 0, 10, 0})}));
    Read read = ReadBytes(V2({Start2(0, 0, 1000, 1000), group, scaled, Polyline2(FRAMED, {0, 0, 10, 0}),
                              Polyline2(FRAMED, {0, 0, 10, 0}), End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.paths.size(), 3u);
    ExpectPoint(read.picture.paths[0].subpaths[0].start, 100, 1000);
    // The member's own matrix applies first and the group's after it: 10 * 2 + 100 = 120. Composed
    // the other way round, the result would be (10 + 100) * 2 = 220.
    ExpectPoint(read.picture.paths[0].subpaths[0].segments[0].end, 120, 1000);
    // The second member has no matrix of its own, so the group's shift alone gives 10 + 100 = 110.
    ExpectPoint(read.picture.paths[1].subpaths[0].segments[0].end, 110, 1000);
    // After the group's two members, no matrix.
    ExpectPoint(read.picture.paths[2].subpaths[0].segments[0].end, 10, 1000);
}

TEST(PictureReaderVersion2, CompoundPolygonIsOnePathOfItsSubpaths)
{
    Bytes compound = R2(4, 0x1A, 2, Cat({W({FRAMED | CLOSED | FILLED | 0x0002, 0}), L({5}), W({0}), L({0})}));
    // The members carry flags of 0 and would draw nothing by themselves. Their stroke, fill and
    // closing come from the compound record that owns them.
    Read read = ReadBytes(V2({Start2(0, 0, 100, 100), compound, Polyline2(0, {0, 0, 50, 0, 50, 50}),
                              Polyline2(0, {10, 10, 20, 10, 20, 20}), End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.paths.size(), 1u);
    const PicturePath& path = read.picture.paths[0];
    ASSERT_EQ(path.subpaths.size(), 2u);
    EXPECT_TRUE(path.subpaths[0].closed);
    EXPECT_TRUE(path.subpaths[1].closed);
    // The compound's translation of 5 moves x from 10 to 15; y = 10 becomes 90 through the page
    // flip.
    ExpectPoint(path.subpaths[1].start, 15, 90);
    EXPECT_EQ(path.fillRule, FILL_EVEN_ODD);
    EXPECT_EQ(path.brush.kind, BRUSH_SOLID);
    EXPECT_TRUE(path.pen.visible);
}

TEST(PictureReaderVersion2, CurvesRectanglesAndArcsBecomeCubics)
{
    // Two nodes: (before, anchor, after) each.
    Bytes curve = R2(4, 0x17, 0, Cat({W({FRAMED, 2}), W({0, 0, 0, 0, 10, 0}), W({20, 10, 30, 10, 40, 10})}));
    // Two corners, (0, 0) and (100, 50), followed by the corner radii of 10 each.
    Bytes rectangle = R2(4, 0x18, 0, Cat({W({FRAMED}), W({0, 0, 100, 50, 10, 10})}));
    // Centre (50, 50) with radii 20 and 10. The words after that are all zero, so the arc begins
    // and ends in the same direction, which is read as the whole ellipse.
    Bytes arc = R2(4, 0x19, 0, Cat({W({FRAMED}), W({50, 50, 20, 10, 0, 0, 0, 0}), W({0})}));
    Read read = ReadBytes(V2({Start2(0, 0, 100, 100), curve, rectangle, arc, End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.paths.size(), 3u);
    // A segment takes the point after the first anchor, (10, 0), and the point before the second,
    // (20, 10), as its controls, and ends on the second anchor, (30, 10). The outermost handles,
    // (0, 0) and (40, 10), shape nothing because no segment lies beyond them.
    const PictureSegment& c = read.picture.paths[0].subpaths[0].segments.at(0);
    EXPECT_EQ(c.kind, SEGMENT_CUBIC);
    ExpectPoint(c.control1, 10, 100);
    ExpectPoint(c.control2, 20, 90);
    ExpectPoint(c.end, 30, 90);
    Box rect = Bounds(read.picture.paths[1]);
    EXPECT_NEAR(rect.minX, 0, 0.01);
    EXPECT_NEAR(rect.maxX, 100, 0.01);
    EXPECT_NEAR(rect.minY, 50, 0.01);
    int cubics = 0;
    // The radii are not zero, so each corner is one cubic. The straight sides between them are
    // lines and are not counted.
    for (const PictureSegment& g : read.picture.paths[1].subpaths[0].segments) cubics += g.kind == SEGMENT_CUBIC;
    EXPECT_EQ(cubics, 4);
    Box ellipse = Bounds(read.picture.paths[2]);
    EXPECT_NEAR(ellipse.minX, 30, 0.01);
    EXPECT_NEAR(ellipse.maxX, 70, 0.01);
    EXPECT_NEAR(ellipse.minY, 40, 0.01);
    EXPECT_NEAR(ellipse.maxY, 60, 0.01);
}

TEST(PictureReaderVersion2, GradientBrushRunsAlongItsAngle)
{
    // An angle of 0, which makes the colours run from left to right.
    Bytes gradient = R2(4, 0x2F, 0, Cat({L({0}), W({0, 0}), Bytes{0x40}}));
    // The leading 1 marks a gradient and the word after it gives two colours, here red and then
    // blue at four bytes each.
    Bytes colours = R2(4, 0x31, 0, Cat({Bytes{1}, W({2}), Bytes{255, 0, 0, 0, 0, 0, 255, 0}, W({1})}));
    Read read = ReadBytes(V2({Start2(0, 0, 100, 100), gradient, colours,
                              Polyline2(CLOSED | FILLED, {0, 0, 100, 0, 100, 100, 0, 100}), End2()}));
    ASSERT_EQ(read.picture.paths.size(), 1u);
    const PictureBrush& brush = read.picture.paths[0].brush;
    EXPECT_EQ(brush.kind, BRUSH_GRADIENT);
    ASSERT_EQ(brush.stops.size(), 2u);
    ExpectColour(brush.stops[0].color, 0xFF0000);
    ExpectColour(brush.stops[1].color, 0x0000FF);
    EXPECT_EQ(brush.stops[1].offset, 1);
    // The ends come from the filled shape's own bounds. For a square from 0 to 100 at angle 0 they
    // are the middles of its left and right sides.
    ExpectPoint(brush.gradientStart, 0, 50);
    ExpectPoint(brush.gradientEnd, 100, 50);
}

TEST(PictureReaderVersion2, CompressedBitmapWithItsPalette)
{
    // 4 x 3 at 8 bits: a literal row, a row XORed with it, one row repeat.
    Bytes bitmap = R2(4, 0x1B, 2, Cat({W({0}), W({0, 0, 400, 300}), W({75, 75})}));
    // Starts at index 0 with two entries of four bytes each, black and white. The bitmap record
    // has an extension of 2, so it owns both this palette and the data record after it.
    Bytes palette = R2(4, 0x0C, 0, Cat({W({0, 2}), Bytes{0, 0, 0, 0, 255, 255, 255, 0}}));
    Bytes data = R2(4, 0x0E, 0, Cat({W({4, 3}), Bytes{4, 1, 0x7D, 0x01, 0x03, 0, 1, 0, 1, 0x7E, 0x03, 1, 1, 1, 1, 0xFE, 0x00}}));
    Read read = ReadBytes(V2({Start2(0, 0, 400, 300), bitmap, palette, data, End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.bitmaps.size(), 1u);
    const PictureBitmap& b = read.picture.bitmaps[0];
    // Four pixels to a row and the red channel only, which is enough for a black and white
    // palette.
    auto pixel = [&](int x, int y) { return b.pixels[(y * 4 + x) * 3]; };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(1, 0), 255);
    // The first row is 0 1 0 1. The second is stored as 1 1 1 1 and XORed with the row above,
    // which gives 1 0 1 0, so black and white swap places. The third row repeats the second.
    EXPECT_EQ(pixel(0, 1), 255);
    EXPECT_EQ(pixel(1, 1), 0);
    EXPECT_EQ(pixel(0, 2), 255);
    EXPECT_EQ(pixel(1, 2), 0);
    EXPECT_FLOAT_EQ(b.matrix.a, 100);
    EXPECT_FLOAT_EQ(b.matrix.d, 100);
    ASSERT_EQ(read.report.bitmapChecks.size(), 1u);
    EXPECT_EQ(read.report.bitmapChecks[0].rowsDecoded, 3u);
    EXPECT_TRUE(read.report.bitmapChecks[0].problem.empty()) << read.report.bitmapChecks[0].problem;
}

TEST(PictureReaderVersion2, TextLineWithItsCharacters)
{
    // Owns one record, the characters. The angle is 16.16 fixed-point, so 90 << 16 means 90
    // degrees.
    Bytes line = R2(4, 0x1C, 1, Cat({W({0, 0}), W({100, 200}), Bytes{0, 0}, L({90 << 16})}));
    Bytes characters = R2(4, 0x0F, 0, Bytes{'H', 'i', '&'});
    Read read = ReadBytes(V2({Start2(0, 0, 1000, 800), R2(4, 0x25, 0, {0, 128, 0, 0}), line, characters, End2()}));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    ASSERT_EQ(read.picture.texts.size(), 1u);
    const PictureText& text = read.picture.texts[0];
    EXPECT_EQ(text.text, "Hi&");
    // The position (100, 200) lies 800 - 200 = 600 below the top of the page.
    ExpectPoint(text.anchor, 100, 600);
    EXPECT_NEAR(text.angle, 90, 0.01);
    // The colour comes from the pen colour record, which stands before the text line.
    ExpectColour(text.color, 0x008000);
    EXPECT_GT(text.size, 0);
}

// ---------------------------------------------------------------- limits

TEST(PictureReaderLimits, CountsNestingAndPixelsStayBounded)
{
    PictureLimits limits;
    limits.maxSegments = 3;
    // Five points take one subpath and four lines from the budget, 5 in all against a limit of 3.
    Read segments = ReadBytes(V1({Start1(10, 10), Points1(0x06, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}), End1()}), limits);
    EXPECT_FALSE(segments.result.ok);
    EXPECT_TRUE(segments.result.overLimit);
    EXPECT_NE(segments.result.message.find("path segments"), std::string::npos) << segments.result.message;

    limits = PictureLimits{};
    limits.maxPixels = 10;
    Read pixels = ReadBytes(V1({Start1(8, 2), R1(0x0B, Cat({W({8, 2, 1, 75, 75}), Bytes{0x81, 0, 0x81, 0}})), End1()}), limits);
    EXPECT_FALSE(pixels.result.ok);
    EXPECT_TRUE(pixels.result.overLimit);
    EXPECT_NE(pixels.result.message.find("pixels"), std::string::npos) << pixels.result.message;
    // 8 x 2 is 16 pixels against a budget of 10. No bitmap may be left behind, so the pixels have
    // to be reserved before one is added.
    EXPECT_TRUE(pixels.picture.bitmaps.empty());

    limits = PictureLimits{};
    limits.maxNesting = 4;
    Bytes file = V2({Start2(0, 0, 10, 10)});
    // Each group owns exactly one record, the next group, so six in a row nest six deep and pass
    // the limit of 4. The file is put together in a loop because V2 takes a fixed list of records.
    for (int i = 0; i < 6; ++i) {
        Bytes group = R2(4, 0x20, 1, Cat({W({0}), W({0, 0, 1, 1})}));
        file.insert(file.end(), group.begin(), group.end());
    }
    Bytes tail = Cat({Polyline2(FRAMED, {0, 0, 1, 1}), End2()});
    file.insert(file.end(), tail.begin(), tail.end());
    Read nested = ReadBytes(file, limits);
    EXPECT_FALSE(nested.result.ok);
    EXPECT_NE(nested.result.message.find("nest"), std::string::npos) << nested.result.message;

    limits = PictureLimits{};
    limits.maxObjects = 2;
    Read objects = ReadBytes(V1({Start1(10, 10), Points1(0x06, {0, 0, 1, 1}), Points1(0x06, {0, 0, 1, 1}),
                                 Points1(0x06, {0, 0, 1, 1}), End1()}), limits);
    EXPECT_FALSE(objects.result.ok);
    // The third polyline is refused before anything is added, so the drawing order holds the two
    // allowed entries and none for the shape that failed.
    EXPECT_EQ(objects.picture.objects.size(), 2u);

    limits = PictureLimits{};
    limits.maxFileBytes = 20;
    // Header, Start, End and padding come to 16 + 8 + 2 + 20 = 46 bytes, over the limit of 20.
    Read big = ReadBytes(V1({Start1(10, 10), End1(), Bytes(20, 0)}), limits);
    EXPECT_FALSE(big.result.ok);
    EXPECT_TRUE(big.result.overLimit);
    // The version still comes from the header: the tool hands a large
    // version-1 file to the module, which streams it.
    EXPECT_EQ(big.report.version, 1u);
}

// ---------------------------------------------------------------- OLE2

// A compound file of 512-byte sectors: 0 the allocation table, 1 the
// directory (root, then one stream), the stream from sector 2 on. The cutoff
// is 16 bytes, so the stream is in ordinary sectors.
Bytes Container(const Bytes& stream)
{
    // Rounds up to whole sectors: 663 bytes need 2. The header block takes the first 512 bytes, so
    // sector n begins at 512 * (n + 1), and the stream in sector 2 begins at 1536.
    uint32_t sectors = static_cast<uint32_t>((stream.size() + 511) / 512);
    Bytes file(512 * (3 + sectors), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint8_t id[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(id, id + 8, file.begin());
    file[0x18] = 0x3E;
    file[0x1A] = 3;
    file[0x1C] = 0xFE;
    file[0x1D] = 0xFF;
    // Sizes are stored as powers of two: 9 for sectors of 512 bytes and, two lines below, 6 for
    // mini sectors of 64.
    file[0x1E] = 9;
    file[0x20] = 6;
    put32(0x2C, 1);
    put32(0x30, 1);
    // The cutoff. A stream of at least this many bytes is looked up in the ordinary sectors, so
    // whatever is passed in here must not be shorter than 16 bytes.
    put32(0x38, 16);
    put32(0x3C, 0xFFFFFFFE);
    put32(0x44, 0xFFFFFFFE);
    // The list of allocation table sectors: its first entry names sector 0 and the rest are marked
    // unused.
    for (int i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    size_t fat = 512;
    // One table sector holds 128 entries, which leaves room for at most 126 stream sectors after
    // the table and the directory.
    for (int i = 0; i < 128; ++i) put32(fat + 4 * i, 0xFFFFFFFF);
    put32(fat, 0xFFFFFFFD);
    put32(fat + 4, 0xFFFFFFFE);
    // Links the stream's sectors into a chain. For two sectors, entry 2 points to 3 and entry 3
    // holds the end mark.
    for (uint32_t i = 0; i < sectors; ++i) put32(fat + 4 * (2 + i), i + 1 < sectors ? 3 + i : 0xFFFFFFFE);
    // Directory entries are 128 bytes long, with the type at byte 66, the first sector at 116 and
    // the size at 120. Neither entry is given a name, so the tests cannot lean on one.
    size_t directory = 1024;
    file[directory + 66] = 5;
    put32(directory + 116, 0xFFFFFFFE);
    file[directory + 128 + 66] = 2;
    put32(directory + 128 + 116, 2);
    put32(directory + 128 + 120, static_cast<uint32_t>(stream.size()));
    std::copy(stream.begin(), stream.end(), file.begin() + 1536);
    return file;
}

// The same with the stream below the usual 4096-byte cutoff: in 64-byte
// mini sectors inside the root entry's stream (sectors 3 on), linked by the
// mini allocation table in sector 2.
Bytes MiniContainer(const Bytes& stream)
{
    uint32_t minis = static_cast<uint32_t>((stream.size() + 63) / 64);
    // For a stream of 200 bytes there are 4 mini sectors, 256 bytes in all, which fit in one
    // ordinary sector.
    uint32_t rootSectors = (minis * 64 + 511) / 512;
    // Header, allocation table, directory and mini table take four blocks, so the root entry's
    // stream in sector 3 begins at 2048.
    Bytes file(512 * (4 + rootSectors), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint8_t id[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(id, id + 8, file.begin());
    file[0x1A] = 3;
    file[0x1E] = 9;
    file[0x20] = 6;
    put32(0x2C, 1);
    put32(0x30, 1);
    put32(0x38, 4096);
    put32(0x3C, 2);
    put32(0x40, 1);
    put32(0x44, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    size_t fat = 512;
    for (int i = 0; i < 128; ++i) put32(fat + 4 * i, 0xFFFFFFFF);
    put32(fat, 0xFFFFFFFD);
    put32(fat + 4, 0xFFFFFFFE);
    put32(fat + 8, 0xFFFFFFFE);
    // The chain of the root entry's stream in the ordinary table; the small stream itself has no
    // entry there.
    for (uint32_t i = 0; i < rootSectors; ++i) put32(fat + 4 * (3 + i), i + 1 < rootSectors ? 4 + i : 0xFFFFFFFE);
    size_t miniFat = 1536;
    for (int i = 0; i < 128; ++i) put32(miniFat + 4 * i, 0xFFFFFFFF);
    // The second level of links, counted in mini sectors: four of them read 0 to 1, 1 to 2, 2 to 3
    // and then the end mark.
    for (uint32_t i = 0; i < minis; ++i) put32(miniFat + 4 * i, i + 1 < minis ? i + 1 : 0xFFFFFFFE);
    size_t directory = 1024;
    file[directory + 66] = 5;
    // The root entry says where the mini sectors are kept and how many bytes they take together.
    // Without it a mini sector number could not be turned into a file position.
    put32(directory + 116, 3);
    put32(directory + 120, minis * 64);
    file[directory + 128 + 66] = 2;
    // A mini sector number, not an ordinary one, because the stream's size is below the cutoff.
    put32(directory + 128 + 116, 0);
    put32(directory + 128 + 120, static_cast<uint32_t>(stream.size()));
    std::copy(stream.begin(), stream.end(), file.begin() + 2048);
    return file;
}

TEST(PictureReaderContainer, SmallStreamInMiniSectors)
{
    Bytes wpg = V1({Start1(100, 100), Points1(0x06, {0, 0, 10, 10}), Points1(0x08, {0, 0, 10, 0, 0, 10}), End1()});
    size_t length = wpg.size();
    wpg.resize(200, 0);  // four mini sectors
    Read read = ReadBytes(MiniContainer(wpg));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    EXPECT_TRUE(read.report.inContainer);
    EXPECT_EQ(read.picture.paths.size(), 2u);
    // The records take 54 bytes, so 146 are left after the End record. The stream ends at the size
    // in its directory entry, 200, and not at the 256 bytes its mini sectors span.
    EXPECT_EQ(read.report.bytesAfterEnd, 200u - length);
}

TEST(PictureReaderContainer, WpgStreamIsReadThroughOrRefusedWithTheReason)
{
    Bytes wpg = V2({Start2(0, 0, 100, 100), Polyline2(FRAMED, {0, 0, 10, 10}), End2()});
    // The 63 bytes of records grow to 663, so the stream takes two sectors and the reader has to
    // follow a link. The looping file below depends on that link as well.
    wpg.resize(wpg.size() + 600, 0);  // over one sector
    Read read = ReadBytes(Container(wpg));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    EXPECT_TRUE(read.report.inContainer);
    EXPECT_EQ(read.picture.paths.size(), 1u);

    // Above the 16-byte cutoff, so the stream itself can be reached. The refusal then rests on its
    // content, which does not begin like a WPG file.
    Bytes other(40, 'x');
    Read none = ReadBytes(Container(other));
    EXPECT_FALSE(none.result.ok);
    EXPECT_NE(none.result.message.find("no WPG stream"), std::string::npos) << none.result.message;

    Bytes looping = Container(wpg);
    // Entry 2 of the allocation table, at 512 + 4 * 2, would lead to sector 3. Pointing it back at
    // 2 makes a chain without an end, and the reading has to stop with an error instead of running
    // on.
    looping[512 + 8] = 2;  // sector 2 links to itself
    looping[512 + 9] = looping[512 + 10] = looping[512 + 11] = 0;
    Read loop = ReadBytes(looping);
    EXPECT_FALSE(loop.result.ok);

    Bytes whole = Container(wpg);
    // Cut inside the 512-byte header. The signature is still there, so the file is taken for a
    // compound file and the message has to say so.
    Bytes cut(whole.begin(), whole.begin() + 300);
    Read shortHeader = ReadBytes(cut);
    EXPECT_FALSE(shortHeader.result.ok);
    EXPECT_NE(shortHeader.result.message.find("OLE2"), std::string::npos);
}

// ---------------------------------------------------------------- real files

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code passed in, a folder that does not exist gives an empty range instead of
    // an exception, and the callers then skip their test. The walk does not enter subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".wpg") files.push_back(entry.path());
    }
    // The order of directory entries is unspecified; sorting keeps the failure output the same
    // from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

Bytes Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first argument from being parsed as a function declaration. A
    // file that cannot be opened gives no bytes, which the reader then refuses.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PictureReaderRealFiles, EveryRealFileReads)
{
    // The folder comes from a macro that the build has to define as a path string.
    std::filesystem::path folder(REAL_WPG_FOLDER);
    std::vector<std::filesystem::path> files = FilesIn(folder);
    if (files.empty()) GTEST_SKIP() << "no real WPG files in " << folder.string();
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        Read read = ReadBytes(Slurp(path));
        EXPECT_TRUE(read.result.ok) << read.result.message;
        // Stricter than a successful reading alone: the walk has to end on the End record,
        // something has to be drawn, and the page must have an area.
        EXPECT_TRUE(read.report.endFound);
        EXPECT_FALSE(read.picture.objects.empty());
        EXPECT_GT(read.picture.page.width, 0);
        EXPECT_GT(read.picture.page.height, 0);
        for (const PictureBitmapCheck& check : read.report.bitmapChecks) {
            // Every row has to come out of the data, though bytes left over after the last one are
            // accepted here.
            EXPECT_EQ(check.rowsDecoded, check.height);
        }
    }
}

TEST(PictureReaderRealFiles, DamagedFilesGetAClearErrorOrReadWithinTheLimits)
{
    // A subfolder, which the test above does not enter, so these files are not held to its
    // stricter checks.
    std::filesystem::path folder = std::filesystem::path(REAL_WPG_FOLDER) / "damaged";
    std::vector<std::filesystem::path> files = FilesIn(folder);
    if (files.empty()) GTEST_SKIP() << "no damaged WPG files in " << folder.string();
    PictureLimits limits;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        Read read = ReadBytes(Slurp(path), limits);
        // Damaged files may still be readable, so both outcomes pass; a refusal just has to say
        // why.
        if (!read.result.ok) {
            EXPECT_FALSE(read.result.message.empty());
        }
        // The limits must hold on failure as well, because the picture keeps what was read before
        // the fault.
        EXPECT_LE(read.picture.objects.size(), limits.maxObjects);
        uint64_t pixels = 0;
        // Widened before multiplying, since the product of two 32-bit sizes may not fit in 32
        // bits.
        for (const PictureBitmap& b : read.picture.bitmaps) pixels += uint64_t{b.width} * b.height;
        EXPECT_LE(pixels, limits.maxPixels);
        EXPECT_LE(read.picture.notes.size(), limits.maxNotes);
    }
}

}  // namespace
