/*
 * Reads a WPG file into memory, parses it once and keeps the outcome in a PictureFile that the
 * other functions only read. ReadPictureFile must run first: it records separately whether the
 * bytes were read, whether they look like a WPG file or a container, and how the picture reader
 * judged them. From that record come the route test for decode and the texts and JSON fields that
 * describe the picture.
 */
#include "tool/picture_file.h"

#include <cstdio>

#include "formats/byte_input.h"

namespace {

// Two decimals: 12000 units at 1200 to the inch give "10.00". A scale of zero or less gives "0.00"
// instead of a division that could put "inf" into the text or the JSON.
std::string Inches(double units, double perInch)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", perInch > 0 ? units / perInch : 0.0);
    return text;
}

std::string Plural(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string BitmapText(const PictureBitmap& bitmap)
{
    return std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) + " " +
           std::to_string(bitmap.sourceBitsPerPixel) + "-bit";
}

}  // namespace

void ReadPictureFile(const std::string& path, PictureFile* file)
{
    *file = PictureFile{};
    ByteInput input;
    std::string message;
    if (!OpenByteInput(&input, path, &message)) {
        file->readError = message;
        return;
    }
    const PictureLimits limits;
    std::vector<uint8_t> bytes;
    // The size is tested before each read, so bytes may pass the limit by as much as one block,
    // but no more of a huge file is read.
    uint8_t block[65536];
    size_t count;
    // One byte over the limit is enough to refuse the file.
    while (bytes.size() <= limits.maxFileBytes && (count = ReadBytes(&input, block, sizeof block)) > 0) {
        bytes.insert(bytes.end(), block, block + count);
    }
    // A count of 0 ends the loop at the end of the file and on an error alike; this flag tells
    // them apart, so that a partly read file is not parsed.
    if (input.failed) {
        file->readError = "cannot read the file";
        return;
    }
    file->readable = true;
    file->wpg = LooksLikeWpg(bytes.data(), bytes.size()) || LooksLikeOle2(bytes.data(), bytes.size());
    file->result = ReadPicture(bytes.data(), bytes.size(), limits, &file->picture, &file->report);
}

// Counts objects, not bitmaps: a bitmap accompanied by a second object of whatever kind fails the
// test.
bool IsSingleVersion1Bitmap(const PictureFile& file)
{
    return file.result.ok && file.picture.version == 1 && !file.report.inContainer &&
           file.picture.objects.size() == 1 && file.picture.objects[0].kind == OBJECT_BITMAP;
}

std::string PictureSummary(const PictureFile& file)
{
    const Picture& p = file.picture;
    std::string text = "version " + std::to_string(p.version) + ", " +
                       Inches(p.page.width, p.page.unitsPerInchX) + "x" +
                       Inches(p.page.height, p.page.unitsPerInchY) + " in, " +
                       Plural(p.paths.size(), "drawing object", "drawing objects") + ", " +
                       Plural(p.texts.size(), "text", "texts") + ", " +
                       Plural(p.bitmaps.size(), "bitmap", "bitmaps");
    // Two bitmaps add ": 8x8 1-bit, 16x16 4-bit"; with none, the list ends at "0 bitmaps".
    for (size_t i = 0; i < p.bitmaps.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + BitmapText(p.bitmaps[i]);
    }
    if (file.report.inContainer) {
        text += " (in an OLE2 container)";
    }
    return text;
}

// The leading comma means the caller must already have written a field in an open object. Only
// numbers and fixed words go in, so nothing needs escaping.
std::string PictureJsonFields(const PictureFile& file)
{
    const Picture& p = file.picture;
    std::string json = ", \"version\": " + std::to_string(p.version) +
                       ", \"pageWidthInches\": " + Inches(p.page.width, p.page.unitsPerInchX) +
                       ", \"pageHeightInches\": " + Inches(p.page.height, p.page.unitsPerInchY) +
                       ", \"drawingObjects\": " + std::to_string(p.paths.size()) +
                       ", \"texts\": " + std::to_string(p.texts.size()) + ", \"bitmaps\": [";
    for (size_t i = 0; i < p.bitmaps.size(); ++i) {
        const PictureBitmap& b = p.bitmaps[i];
        json += std::string(i == 0 ? "" : ", ") + "{\"width\": " + std::to_string(b.width) +
                ", \"height\": " + std::to_string(b.height) +
                ", \"bitsPerPixel\": " + std::to_string(b.sourceBitsPerPixel) + "}";
    }
    json += "]";
    if (file.report.inContainer) {
        json += ", \"container\": \"OLE2\"";
    }
    return json;
}

std::vector<std::string> PictureFaults(const PictureFile& file)
{
    std::vector<std::string> faults;
    if (!file.result.ok) {
        faults.push_back(file.result.message);
    }
    for (const std::string& problem : file.report.problems) {
        faults.push_back(problem);
    }
    return faults;
}

std::vector<std::string> PictureSkipped(const PictureFile& file)
{
    std::vector<std::string> lines;
    char type[8];
    for (const PictureNote& note : file.picture.notes) {
        // Rewritten for each note: type 0x3C seen once at offset 120 gives "record 0x3C at 120: "
        // and the note's text.
        std::snprintf(type, sizeof type, "0x%02X", note.recordType);
        std::string where = note.count == 1 ? "record " + std::string(type) + " at " + std::to_string(note.offset)
                                            : std::to_string(note.count) + " records of type " + type +
                                                  ", the first at " + std::to_string(note.offset);
        lines.push_back(where + ": " + note.text);
    }
    return lines;
}

// Empty when there is nothing to tell, and otherwise starting with a newline, so DecodeAnyWpgFile
// can append it to its one-line summary as it is. Problems are left to PictureFaults.
std::string PictureDetails(const PictureFile& file)
{
    std::string text;
    for (const std::string& skipped : PictureSkipped(file)) {
        text += "\n  skipped: " + skipped;
    }
    for (const std::string& remark : file.report.remarks) {
        text += "\n  note: " + remark;
    }
    return text;
}
