// A WPG file read whole through the picture reader, for the commands that
// handle every WPG file (version 1 and 2, drawings and bitmaps): what info
// and check print about it, and whether decode keeps the module's path.
#pragma once

#include <string>
#include <vector>

#include "picture/picture_reader.h"

struct PictureFile {
    bool readable = false;     // the file's bytes could be read
    std::string readError;     // why not
    bool wpg = false;          // it begins as a WPG file or an OLE2 container
    PictureReadResult result;  // the picture reader's verdict
    Picture picture;
    PictureReport report;
};

// Reads path (UTF-8) and the picture in it, within the reader's limits.
void ReadPictureFile(const std::string& path, PictureFile* file);

// The picture is exactly one version-1 bitmap: the module decodes it, row by
// row, as it always has.
bool IsSingleVersion1Bitmap(const PictureFile& file);

// "version 2, 10.00x7.24 in, 92 drawing objects, 0 texts, 1 bitmap: 230x153 8-bit"
std::string PictureSummary(const PictureFile& file);

// The same as JSON fields, each with a leading ", ".
std::string PictureJsonFields(const PictureFile& file);

// Findings that make a file not whole: damaged records, bitmap rows that end
// early or leave bytes over.
std::vector<std::string> PictureFaults(const PictureFile& file);

// For -v: what was skipped or kept undrawn, one line each ("2 records of type
// 0x3C, the first at 120: unknown record type, skipped").
std::vector<std::string> PictureSkipped(const PictureFile& file);

// For -v: lines of "skipped: ..." and "note: ..." (the reader's remarks), each
// after a newline and an indent.
std::string PictureDetails(const PictureFile& file);
