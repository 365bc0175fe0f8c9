// WPG version 1 raster files, as this module reads and writes them.
//
// File header, 16 bytes at offset 0 (the reader checks only the identifier
// and the major version):
//
//   FF 57 50 43   identifier: 0xFF and "WPC"
//   10 00 00 00   data offset (ignored: records always start at 16)
//   01            product type
//   16            file type
//   01            major version, must be 1
//   00            minor version
//   00 00         encryption key
//   00 00         reserved
//
// Records follow from offset 16: a type byte, a length field, then that many
// data bytes. The length field has three forms:
//
//   short  n                 n = 0x00..0xFE bytes               1 byte
//   word   FF lo hi          w bytes, bit 15 of w clear         3 bytes
//   long   FF lo hi lo2 hi2  (w & 0x7FFF) << 16 | v bytes,      5 bytes
//                            w = hi word with bit 15 set first, then v
//
// Record kinds the module knows:
//
//   0F start      version, flags (bytes), width, height (words)
//   0E colour map start index, count (words), count x (red, green, blue)
//   0B bitmap 1   width, height, bits per pixel, x res, y res (words), rows
//   14 bitmap 2   10 further bytes, then the same five words and rows
//   10 end        no data
//
// Row data: `height` rows, top row first, each coded on its own to rowBytes
// bytes ((width + 7) / 8 at 1 bit per pixel, (width + 1) / 2 at 4, width at 8).
// Code bytes:
//
//   01..7F  c, then c bytes        a literal run of c bytes
//   81..FF  c, then v              c - 0x80 copies of v (1 to 127)
//   80      80, then n             n bytes of 0xFF (0 to 255)
//   00      00, then n             ends the row here: n rows in all (this one
//                                  counting as the first) are what the row
//                                  buffer holds; 00 00 still gives this one row
//
// Bytes of a row that no code produced keep the values of the row before.
#pragma once

#include <cstdint>

constexpr uint8_t WPG_FILE_ID[4] = {0xFF, 0x57, 0x50, 0x43};  // 0xFF "WPC"
constexpr int32_t WPG_FILE_HEADER_SIZE = 16;
constexpr int32_t WPG_MAJOR_VERSION_OFFSET = 10;
constexpr uint8_t WPG_MAJOR_VERSION = 1;
constexpr int32_t WPG_FIRST_RECORD = 16;

// The header the save operation writes.
constexpr uint8_t WPG_SAVED_FILE_HEADER[WPG_FILE_HEADER_SIZE] = {
    0xFF, 0x57, 0x50, 0x43, 0x10, 0x00, 0x00, 0x00, 0x01, 0x16, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr uint8_t WPG_RECORD_BITMAP1 = 0x0B;
constexpr uint8_t WPG_RECORD_COLOR_MAP = 0x0E;
constexpr uint8_t WPG_RECORD_START = 0x0F;
constexpr uint8_t WPG_RECORD_END = 0x10;
constexpr uint8_t WPG_RECORD_BITMAP2 = 0x14;

constexpr int32_t WPG_BITMAP2_PREFIX = 10;  // bytes a type 2 bitmap has before its five words

// Length fields.
constexpr uint8_t WPG_LENGTH_ESCAPE = 0xFF;       // a word follows (and maybe another)
constexpr uint16_t WPG_LENGTH_LONG_FLAG = 0x8000; // bit 15 of the first word: long form
constexpr uint8_t WPG_SHORT_LENGTH_MAX = 0xFE;

// Row code bytes.
constexpr uint8_t WPG_CODE_ROW_REPEAT = 0x00;  // 0000 0000: n rows in all, this one first
constexpr uint8_t WPG_CODE_FILL_FF = 0x80;     // 1000 0000: n bytes of 0xFF
constexpr uint8_t WPG_CODE_RUN_FLAG = 0x80;    // 1xxx xxxx: a repeat run of x copies
constexpr uint8_t WPG_FILL_BYTE = 0xFF;

// The rows a row repeat code of count n still owes after the row it ends:
// n rows in all, the current one the first; 00 00 and 00 01 owe none. (Real
// files read this way end their rows exactly on the bitmap record's last
// byte; n copies after the current row would leave a coded row over.)
constexpr uint32_t RowRepeatsOwed(uint8_t count)
{
    return count > 1 ? count - 1u : 0u;
}

// The start record as saved: short length 6, version 1, flags 0, then width
// and height.
constexpr uint8_t WPG_SAVED_START_RECORD[4] = {WPG_RECORD_START, 0x06, 0x01, 0x00};
// The end record: type and a short length of 0.
constexpr uint8_t WPG_SAVED_END_RECORD[2] = {WPG_RECORD_END, 0x00};

constexpr int32_t WPG_PALETTE_ENTRIES = 256;
constexpr int32_t WPG_PALETTE_ENTRY_SIZE = 3;  // red, green, blue

// Bytes of one row at a depth of 1, 4 or 8 bits per pixel; -1 for any other.
constexpr int32_t WpgRowBytes(int32_t width, int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return (width + 7) / 8;
    case 4: return (width + 1) / 2;
    case 8: return width;
    default: return -1;
    }
}

// Little-endian fields, assembled from bytes.
constexpr uint16_t ReadLe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr void WriteLe16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
