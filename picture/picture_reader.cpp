/*
 * Turns a WPG byte stream into a Picture and a report. ReadPicture clears both outputs, refuses
 * oversized input, unwraps an OLE2 container, checks the 16-byte header and hands the records to
 * the reader for version 1 or 2. That reader fills the picture through a ReaderContext, whose
 * methods add objects, draw on the budgets and record a failure that sticks. Geometry stays in the
 * file's y-up coordinates until FinishPicture flips it into page space, so that step must run
 * once, after the last object is added.
 */
#include "picture/picture_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/portable_math.h"
#include "picture/ole2_container.h"
#include "picture/reader_context.h"

namespace {

constexpr uint8_t WPG_ID[4] = {0xFF, 0x57, 0x50, 0x43};

// The flag marks whether a point has been added. Without it the zeros in the four limits would
// count as a point, and content at 50..60 would give a box of 0..60.
struct Bounds {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    void Add(double x, double y)
    {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// Everything drawn, in the file's coordinates.
Bounds ContentBounds(const Picture& picture)
{
    Bounds bounds;
    for (const PicturePath& path : picture.paths) {
        double x0, y0, x1, y1;
        if (PathBounds(path, &x0, &y0, &x1, &y1)) {
            bounds.Add(x0, y0);
            bounds.Add(x1, y1);
        }
    }
    for (const PictureBitmap& bitmap : picture.bitmaps) {
        Affine m = FromPictureMatrix(bitmap.matrix);
        double corners[4][2] = {{0, 0}, {double(bitmap.width), 0}, {0, double(bitmap.height)},
                                {double(bitmap.width), double(bitmap.height)}};
        // All four corners are mapped because a matrix that turns or skews can put an extreme on
        // any of them. Two opposite corners would be enough only for an upright bitmap.
        for (auto& corner : corners) {
            PicturePoint p = Apply(m, corner[0], corner[1]);
            bounds.Add(p.x, p.y);
        }
    }
    for (const PictureText& text : picture.texts) {
        // A text adds just its anchor, since the extent of its glyphs is not known here. A page
        // sized from content can therefore end before the text does.
        bounds.Add(text.matrix.e, text.matrix.f);
    }
    return bounds;
}

void MapPoint(const Affine& m, PicturePoint* p) { *p = Apply(m, p->x, p->y); }

// From the file's coordinates (y up) to page space (y down from the top-left
// corner of the picture's bounds).
void FinishPicture(ReaderContext* context)
{
    Picture* picture = context->picture;
    double left = context->left, bottom = context->bottom;
    double right = context->right, top = context->top;
    Bounds content = ContentBounds(*picture);
    // Written as a negation so that reversed, zero-sized and NaN extents all count as empty.
    bool empty = !(right > left && top > bottom);
    // Misses: apart from it, or (for content with an area) touching it only
    // along an edge.
    double overlapX = std::min(content.maxX, right) - std::max(content.minX, left);
    double overlapY = std::min(content.maxY, top) - std::max(content.minY, bottom);
    bool area = content.maxX > content.minX && content.maxY > content.minY;
    // With an extent of 0..100 both ways, a shape over x 100..150 and y 0..50 has overlaps 0 and
    // 50; the product 0 makes it a miss. A vertical line at x = 100 has no area, so the same zero
    // overlap still counts as a hit.
    bool misses = content.any && (overlapX < 0 || overlapY < 0 || (area && overlapX * overlapY <= 0));
    if ((empty || misses) && content.any) {
        if (!empty) {
            context->Remark("the picture's extent misses everything drawn; the page is sized from "
                             "what it holds");
        }
        left = content.minX;
        right = content.maxX;
        bottom = content.minY;
        top = content.maxY;
    }
    // Gives x' = x - left and y' = top - y. With left 100 and top 700, the point (100, 700)
    // becomes (0, 0) and (600, 200) becomes (500, 500).
    Affine toPage;
    toPage.d = -1;
    toPage.e = -left;
    toPage.f = top;
    picture->page.width = static_cast<float>(std::max(0.0, right - left));
    picture->page.height = static_cast<float>(std::max(0.0, top - bottom));
    for (PicturePath& path : picture->paths) {
        for (PictureSubpath& subpath : path.subpaths) {
            MapPoint(toPage, &subpath.start);
            for (PictureSegment& segment : subpath.segments) {
                // The control points of a line are unused, so they are left unmapped.
                if (segment.kind == SEGMENT_CUBIC) {
                    MapPoint(toPage, &segment.control1);
                    MapPoint(toPage, &segment.control2);
                }
                MapPoint(toPage, &segment.end);
            }
        }
        if (path.brush.kind == BRUSH_GRADIENT) {
            MapPoint(toPage, &path.brush.gradientStart);
            MapPoint(toPage, &path.brush.gradientEnd);
        }
    }
    for (PictureBitmap& bitmap : picture->bitmaps) {
        bitmap.matrix = ToPictureMatrix(Compose(toPage, FromPictureMatrix(bitmap.matrix)));
    }
    for (PictureText& text : picture->texts) {
        text.matrix = ToPictureMatrix(Compose(toPage, FromPictureMatrix(text.matrix)));
        text.anchor = PicturePoint{text.matrix.e, text.matrix.f};
        // The sign of b is turned because y runs down the page: text going straight up has a = 0
        // and b = -1, and atan2(1, 0) gives 90 degrees counter-clockwise.
        text.angle = static_cast<float>(DetAtan2(-text.matrix.b, text.matrix.a) * 180.0 / DET_PI);
    }
}

}  // namespace

bool ReaderContext::Fail(const std::string& message)
{
    // Later failures are often results of the first, so the first message is kept. The return
    // value is false throughout, which lets a caller fail and return in one statement.
    if (!failed) {
        failed = true;
        error = message;
    }
    return false;
}

bool ReaderContext::FailLimit(const std::string& message)
{
    // Must be tested before Fail sets the flag. A limit reached after another fault leaves
    // overLimit as it was, so it keeps describing the message that is reported.
    if (!failed) {
        overLimit = true;
    }
    return Fail(message);
}

void ReaderContext::Problem(const std::string& message)
{
    // The list ends up with at most maxNotes + 1 entries: at 256 the closing line is added, and at
    // 257 neither branch applies any more.
    if (report->problems.size() < limits->maxNotes) {
        report->problems.push_back(message);
    } else if (report->problems.size() == limits->maxNotes) {
        report->problems.push_back("more problems not listed");
    }
}

void ReaderContext::Remark(const std::string& message)
{
    if (report->remarks.size() < limits->maxNotes) {
        report->remarks.push_back(message);
    }
}

void ReaderContext::Note(PictureNoteKind kind, uint32_t recordType, uint32_t offset,
                         uint32_t length, const std::string& text)
{
    // PostScript notes stay one each: they have their place in the drawing order.
    if (kind != NOTE_POSTSCRIPT) {
        // The slot takes the low byte of the type, so types 0x01 and 0x101 share one. That is why
        // the next test compares type and text again before folding. A miss falls back to
        // searching the whole list.
        int32_t* last = &lastNote[kind % 3][recordType & 0xFF];
        if (*last >= 0 && picture->notes[*last].recordType == recordType && picture->notes[*last].text == text) {
            ++picture->notes[*last].count;
            return;
        }
        for (size_t i = 0; i < picture->notes.size(); ++i) {
            PictureNote& note = picture->notes[i];
            if (note.kind == kind && note.recordType == recordType && note.text == text) {
                ++note.count;
                *last = static_cast<int32_t>(i);
                return;
            }
        }
        if (picture->notes.size() < limits->maxNotes) {
            *last = static_cast<int32_t>(picture->notes.size());
        }
    }
    // Once the list is full, whatever comes next is counted on its last note, even when kind or
    // type differ. The total of the counts still grows while the list does not.
    if (picture->notes.size() >= limits->maxNotes) {
        PictureNote& last = picture->notes.back();
        ++last.count;
        return;
    }
    PictureNote note;
    note.kind = kind;
    note.recordType = recordType;
    note.offset = offset;
    note.length = length;
    note.text = text;
    picture->notes.push_back(note);
}

void ReaderContext::EmbeddedNote(uint32_t recordType, uint32_t offset, uint32_t length,
                                 const std::string& text)
{
    // The size before the call is the index a new note will get. If Note folded it into the last
    // one instead, the size is unchanged and no object may be added for it.
    size_t before = picture->notes.size();
    Note(NOTE_POSTSCRIPT, recordType, offset, length, text);
    if (picture->notes.size() > before && picture->objects.size() < limits->maxObjects) {
        picture->objects.push_back(PictureObject{OBJECT_NOTE, static_cast<uint32_t>(before)});
    }
}

PicturePath* ReaderContext::AddPath(const Affine& transform, PathBuilder* builder)
{
    if (picture->objects.size() >= limits->maxObjects) {
        FailLimit("more than " + std::to_string(limits->maxObjects) + " objects: over the reader's limit");
        return nullptr;
    }
    picture->paths.emplace_back();
    picture->objects.push_back(PictureObject{OBJECT_PATH, static_cast<uint32_t>(picture->paths.size() - 1)});
    // The builder points into the paths vector, and the next AddPath may move its elements. A
    // shape has to be finished with its builder, and the returned pointer dropped, before another
    // path is added.
    builder->path = &picture->paths.back();
    builder->transform = transform;
    builder->segmentBudget = &segmentBudget;
    return builder->path;
}

void ReaderContext::DropLastPath()
{
    // Valid only while the newest object is the newest path; anything added in between would lose
    // its drawing-order entry instead. Segments already taken from the budget are not given back.
    picture->paths.pop_back();
    picture->objects.pop_back();
}

PictureBitmap* ReaderContext::AddBitmap()
{
    if (picture->objects.size() >= limits->maxObjects) {
        FailLimit("more than " + std::to_string(limits->maxObjects) + " objects: over the reader's limit");
        return nullptr;
    }
    picture->bitmaps.emplace_back();
    picture->objects.push_back(PictureObject{OBJECT_BITMAP, static_cast<uint32_t>(picture->bitmaps.size() - 1)});
    return &picture->bitmaps.back();
}

PictureText* ReaderContext::AddText()
{
    if (picture->objects.size() >= limits->maxObjects) {
        FailLimit("more than " + std::to_string(limits->maxObjects) + " objects: over the reader's limit");
        return nullptr;
    }
    picture->texts.emplace_back();
    picture->objects.push_back(PictureObject{OBJECT_TEXT, static_cast<uint32_t>(picture->texts.size() - 1)});
    return &picture->texts.back();
}

bool ReaderContext::Built(const PathBuilder& builder)
{
    if (builder.failed) {
        return FailLimit("more than " + std::to_string(limits->maxSegments) +
                    " path segments: over the reader's limit");
    }
    return true;
}

bool ReaderContext::TakePixels(uint64_t pixels)
{
    // Compared before subtracting, because the budget is unsigned and would wrap. With 10 pixels
    // left, a bitmap of 16 is refused and the 10 remain.
    if (pixels > pixelBudget) {
        return FailLimit("bitmaps of more than " + std::to_string(limits->maxPixels) +
                    " pixels in all: over the reader's limit");
    }
    pixelBudget -= pixels;
    return true;
}

std::string RecordName(uint32_t type, uint32_t offset)
{
    char text[48];
    std::snprintf(text, sizeof text, "record 0x%02X at %u", type, offset);
    return text;
}

bool RecordFits(ReaderContext* context, uint32_t type, size_t offset, uint32_t length, size_t left)
{
    if (left >= length) {
        return true;
    }
    // The difference cannot wrap here since left is below length: a record of 32 bytes with 2
    // present runs 30 bytes past the end.
    context->Fail(RecordName(type, static_cast<uint32_t>(offset)) + " runs " + std::to_string(length - left) +
                  " bytes past the end of the file");
    return false;
}

bool LooksLikeWpg(const uint8_t* data, size_t size)
{
    return size >= 4 && std::memcmp(data, WPG_ID, 4) == 0;
}

PictureReadResult ReadPicture(const uint8_t* data, size_t size, const PictureLimits& limits,
                              Picture* picture, PictureReport* report)
{
    *picture = Picture{};
    *report = PictureReport{};
    report->fileBytes = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu));
    PictureReadResult result;
    if (size > limits.maxFileBytes) {
        // The header still says which version the file is, so that a large
        // version-1 bitmap can go to the module, which streams it.
        if (size >= 16 && LooksLikeWpg(data, size)) {
            report->version = data[10];
        }
        result.message = "larger than " + std::to_string(limits.maxFileBytes >> 20) +
                         " MB: over the reader's limit";
        result.overLimit = true;
        return result;
    }
    // Declared outside the block because data points into it from then on; it has to live until
    // the version reader has finished.
    std::vector<uint8_t> contained;
    if (LooksLikeOle2(data, size)) {
        std::string why;
        if (!ExtractWpgStream(data, size, limits.maxFileBytes, &contained, &why)) {
            result.message = "an OLE2 compound file: " + why;
            return result;
        }
        data = contained.data();
        size = contained.size();
        report->inContainer = true;
    }
    report->streamBytes = static_cast<uint32_t>(size);
    if (size < 16 || !LooksLikeWpg(data, size)) {
        result.message = size < 16 && LooksLikeWpg(data, size) ? "file header too short"
                                                               : "not a WPG file";
        return result;
    }
    uint32_t major = data[10];
    // Little-endian, so the bytes 0x30 0x30 give 0x3030, reported as 12336.
    uint32_t key = data[12] | data[13] << 8;
    report->version = major;
    picture->version = major;
    if (major != 1 && major != 2) {
        result.message = "WPG version " + std::to_string(major) + " is not known";
        return result;
    }
    // Version 2 documents its encryption fields; version-1 readers (the
    // module among them) have always ignored the key, so a version-1 file is
    // read as it stands and the key only reported.
    if (key != 0 && major == 2) {
        result.message = "encrypted (key " + std::to_string(key) + "): cannot be read";
        return result;
    }
    if (key != 0) {
        report->remarks.push_back("the header's encryption key is " + std::to_string(key) +
                                   "; the records are read as plain");
    }
    ReaderContext context;
    context.data = data;
    context.size = size;
    context.limits = &limits;
    context.picture = picture;
    context.report = report;
    context.segmentBudget = limits.maxSegments;
    context.pixelBudget = limits.maxPixels;
    try {
        if (major == 1) {
            ReadVersion1(&context);
        } else {
            ReadVersion2(&context);
        }
        // Runs after a failed reading too, since the readers report failure through the context
        // and return. What was read before the fault thus also ends up in page space; only an
        // exception skips this step.
        FinishPicture(&context);
    } catch (const std::bad_alloc&) {
        context.Fail("out of memory");
    }
    // Counted before the failure is looked at, so the report also covers a partly read picture.
    // Note entries add to none of the three.
    for (const PictureObject& object : picture->objects) {
        report->drawingObjects += object.kind == OBJECT_PATH;
        report->texts += object.kind == OBJECT_TEXT;
        report->bitmaps += object.kind == OBJECT_BITMAP;
    }
    if (context.failed) {
        result.message = context.error;
        result.overLimit = context.overLimit;
        return result;
    }
    result.ok = true;
    return result;
}
