// Picture reader fuzzer: the input is a WPG file (or an OLE2 container). It
// is read with small limits; whatever the result, the picture must stay
// within the limits, every drawing-order entry must point at an object, every
// bitmap must hold exactly its pixels, a failure must say why, and a second
// read must give the same picture.
#include <cstdio>
#include <cstdlib>

#include "picture/picture_reader.h"

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "picture_fuzzer: %s\n", what);
        std::abort();
    }
}

PictureLimits SmallLimits()
{
    PictureLimits limits;
    limits.maxObjects = 2000;
    limits.maxSegments = 20000;
    limits.maxPixels = 1u << 18;
    limits.maxNesting = 16;
    return limits;
}

size_t Segments(const Picture& picture)
{
    size_t segments = 0;
    for (const PicturePath& path : picture.paths) {
        for (const PictureSubpath& subpath : path.subpaths) segments += subpath.segments.size();
    }
    return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PictureLimits limits = SmallLimits();
    Picture picture;
    PictureReport report;
    PictureReadResult result = ReadPicture(data, size, limits, &picture, &report);
    Require(result.ok || !result.message.empty(), "a failure without a message");
    Require(picture.objects.size() <= limits.maxObjects, "more objects than the limit");
    Require(Segments(picture) <= limits.maxSegments, "more segments than the limit");
    Require(picture.notes.size() <= limits.maxNotes, "more notes than the limit");
    uint64_t pixels = 0;
    for (const PictureBitmap& bitmap : picture.bitmaps) {
        pixels += uint64_t{bitmap.width} * bitmap.height;
        Require(bitmap.pixels.size() == size_t{bitmap.width} * bitmap.height * bitmap.channels,
                "a bitmap whose pixels do not fill it");
    }
    Require(pixels <= limits.maxPixels, "more pixels than the limit");
    for (const PictureObject& object : picture.objects) {
        size_t count = object.kind == OBJECT_PATH     ? picture.paths.size()
                     : object.kind == OBJECT_BITMAP   ? picture.bitmaps.size()
                     : object.kind == OBJECT_TEXT     ? picture.texts.size()
                                                      : picture.notes.size();
        Require(object.index < count, "a drawing-order entry without its object");
    }
    Require(report.drawingObjects == picture.paths.size() && report.bitmaps == picture.bitmaps.size() &&
                report.texts == picture.texts.size(),
            "the report's counts differ from the picture");
    for (const PictureText& text : picture.texts) {
        Require(text.text.size() <= limits.maxTextBytes, "a text over its limit");
    }

    Picture again;
    PictureReport againReport;
    PictureReadResult second = ReadPicture(data, size, limits, &again, &againReport);
    Require(second.ok == result.ok && second.message == result.message, "a second read differs");
    Require(again.objects.size() == picture.objects.size() && Segments(again) == Segments(picture) &&
                againReport.problems == report.problems,
            "a second read gives another picture");
    return 0;
}
