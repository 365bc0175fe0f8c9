// The header reader: checks a WPG version 1 file and walks its records to the
// first bitmap record, collecting colour maps on the way when asked.
#pragma once

#include <cstdint>

#include "codec/byte_stream.h"
#include "codec/wpg_format.h"

// What the reader learns of a file's first bitmap record.
struct PictureHeader {
    int32_t width;         // 0 to 65535
    int32_t height;        // 0 to 65535
    int32_t bitsPerPixel;  // whatever the file says
    int32_t paletteCount;  // highest start index plus count of the colour maps, at most 256
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t palette[WPG_PALETTE_ENTRIES][WPG_PALETTE_ENTRY_SIZE];  // red, green, blue
};

// Reads the file from its start (the caller has positioned the stream at 0).
// Returns RC_OK with the file at the first code byte of the first row,
// RC_SHORT_HEADER when fewer than 16 header bytes arrive, RC_BAD_FORMAT for
// anything else wrong. Colour maps are read into palette only when
// wantPalette is non-zero.
//
// The walk ends for every input: a record that would end beyond the largest
// offset a seek can reach, or not past the record before it (a seek function
// reporting positions that do not move forward), is refused.
int32_t ReadPictureHeader(const ByteStream* stream, PictureHeader* header, int32_t wantPalette);
