// Reading a WPG file (version 1 or 2, or an OLE2 container holding one) into
// a Picture, with what `wpg info` and `wpg check` report about it.
//
// The whole file is in memory; the reader never reads outside it. Whatever the
// file claims, the work stays bounded by PictureLimits: a file that asks for
// more is refused with a message that says which limit it passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture.h"

// The defaults keep a picture, with the file it came from, within about
// 32 MB (real files need a tenth of each, at most): 4 MB of file, 50,000
// objects of about 120 bytes, 400,000 segments and subpaths of about 28, and
// 2 M pixels of 3 bytes.
struct PictureLimits {
    uint32_t maxFileBytes = 4u << 20;        // larger files are refused before reading
    uint32_t maxObjects = 50000;             // drawing-order entries
    uint32_t maxSegments = 400000;           // path segments and subpaths over the whole picture
    uint64_t maxPixels = 2u << 20;           // bitmap pixels over the whole picture
    uint32_t maxNesting = 64;                // version-2 ownership depth
    uint32_t maxNotes = 256;                 // distinct notes; further ones are folded into counts
    uint32_t maxTextBytes = 4096;            // of one text, after decoding
};

// One bitmap as the file stores it, and what decoding its rows found.
struct PictureBitmapCheck {
    uint32_t recordOffset = 0;   // file offset of the record that holds the rows
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    bool compressed = true;
    uint32_t rowsDecoded = 0;    // complete rows the data made (height when all)
    uint32_t bytesLeftOver = 0;  // coded bytes after the last row, up to the record's end
    std::string problem;         // empty when the rows fit the record exactly
};

struct PictureReport {
    uint32_t version = 0;          // 1 or 2
    uint32_t fileBytes = 0;
    bool inContainer = false;      // read out of an OLE2 compound file
    uint32_t streamBytes = 0;      // the WPG stream's size (the file's when not contained)
    uint32_t records = 0;          // records walked, nested ones included
    bool endFound = false;         // the walk ended on the End record
    uint32_t bytesAfterEnd = 0;    // slack after the End record
    uint32_t drawingObjects = 0;   // paths drawn
    uint32_t texts = 0;
    uint32_t bitmaps = 0;
    std::vector<PictureBitmapCheck> bitmapChecks;
    // Findings that do not stop the reading (record framing, bitmap rows,
    // records that could not be used), in file order.
    std::vector<std::string> problems;
    // Remarks that are no fault of the file (a page sized from its content,
    // a version-1 key that is ignored).
    std::vector<std::string> remarks;
};

struct PictureReadResult {
    bool ok = false;
    std::string message;  // when not ok: what is wrong, in a few words
    bool overLimit = false;  // not ok because the file asks for more than PictureLimits allow
};

// Reads size bytes at data. On failure the picture holds what was read before
// the fault (never more than the limits allow) and the report what was found.
PictureReadResult ReadPicture(const uint8_t* data, size_t size, const PictureLimits& limits,
                              Picture* picture, PictureReport* report);

// True when data begins like a WPG file or an OLE2 compound file: the tests the
// tool makes before choosing a reader.
bool LooksLikeWpg(const uint8_t* data, size_t size);
bool LooksLikeOle2(const uint8_t* data, size_t size);
