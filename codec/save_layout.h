// The records a saved file holds before its rows, as one block of bytes:
//
//   0       file header (16 bytes)
//   16      0F 06 01 00 width height          start record
//   24      0E ... colour map                 (one of the forms below)
//   P       0B FF 00 00 00 00                 bitmap record, long length form, length
//                                             patched in at P + 2 when the rows are done
//   P + 6   width height bits xres yres       words
//   P + 16  the coded rows ...                then 10 00, the end record
//
// Colour map forms:
//   8 bits per pixel:        FF 04 03 00 00 00 01, then 256 entries         P = 800
//   below, up to 83 entries: (3n + 4) 00 00 n, then n entries               P = 30 + 3n
//   below, 84 to 256:        FF (3n + 4) 00 00 n, then n entries            P = 32 + 3n
// Entries are red, green, blue. A short length byte holds at most 83 entries;
// more take the word form rather than a length byte that would wrap.
#pragma once

#include <cstdint>

// What the layout is made of: the prepared image's fields and its palette.
struct SaveLayout {
    int32_t width;          // 0 to 65535
    int32_t height;         // 0 to 65535
    int32_t bitsPerPixel;   // 1, 4 or 8
    int32_t xResolution;    // any value: written clamped to 0..65535
    int32_t yResolution;
    int32_t colorCount;     // entries to write below 8 bits per pixel (clamped to 0..256)
    const uint8_t* palette; // host entries of four bytes: blue, green, red, reserved
    // Set when the rows go out complemented (1 bit per pixel): the colour map
    // then describes the bits as written, entries 0 and 1 swapped (a single
    // entry is written as two: black, then that entry).
    bool invert;
};

// The largest block WriteRecordsBeforeRows produces: P = 800, plus 16.
constexpr uint32_t MAX_RECORDS_BEFORE_ROWS = 816;

// The offset P of the bitmap record.
uint32_t BitmapRecordOffset(const SaveLayout& layout);

// Writes the records before the rows from buffer[0] on and returns their size,
// P + 16.
uint32_t WriteRecordsBeforeRows(uint8_t* buffer, const SaveLayout& layout);

// The bitmap record's data length in the long form: the high word with bit 15
// set, then the low word, each little-endian.
void WriteLongLength(uint8_t* bytes, uint32_t length);
