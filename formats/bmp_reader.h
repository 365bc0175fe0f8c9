// Reading BMP files a row at a time: 1, 4 and 8 bits with a colour table
// (as palette indices), 16, 24 and 32 bits (as RGB, with bit-field masks
// where the file gives them, alpha laid over white), rows stored bottom up
// or top down; headers of 12 (OS/2), 16, 40, 52, 56, 64, 108 and 124 bytes.
// Uncompressed rows are read in blocks of about 1 MiB from the file. RLE8
// and RLE4 codes are gone over once to note where each row's codes begin
// (16 bytes a row), then each row is decoded from there as it is asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/row_source.h"
#include "formats/byte_input.h"

constexpr uint64_t RLE_NO_CODES = UINT64_MAX;

// Where an RLE row's codes begin: the offset of its first code and the
// column it starts at (after a move); RLE_NO_CODES when no code touches it.
struct RleRowStart {
    uint64_t offset;
    uint64_t x;
};

struct BmpReader {
    ByteInput* input = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint64_t dataOffset = 0;
    wpghost::Rgb palette[256] = {};
    int32_t paletteSize = 0;
    uint32_t masks[4] = {};     // red, green, blue, alpha (0: opaque)
    int32_t xResolution = 0;    // dots per inch; 0 when the file has none
    int32_t yResolution = 0;
    size_t stride = 0;          // bytes of a stored row, padding included

    std::vector<uint8_t> block; // stored rows blockFirst to blockFirst + blockRows - 1
    int64_t blockFirst = -1;
    int32_t blockRows = 0;
    size_t blockBytes = 0;      // of block, the bytes the file had
    std::vector<RleRowStart> rleRows;  // by stored row, 0 the bottom
    int32_t nextRow = 0;
    std::string error;
};

// Reads the headers and the colour table. False with reader->error set.
bool OpenBmp(BmpReader* reader, ByteInput* input);

wpghost::RowFormat BmpRowFormat(const BmpReader& reader);
std::vector<wpghost::Rgb> BmpPalette(const BmpReader& reader);

// As ReadPngRow (png_reader.h).
bool ReadBmpRow(BmpReader* reader, int32_t row, uint8_t* pixels);
