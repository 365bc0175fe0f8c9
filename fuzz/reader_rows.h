// Shared by the image reader fuzz targets: goes over an opened reader's rows
// twice, as an encode does, and checks that each read either fills the row
// or fails with a message, that a failure is final, and that the second pass
// gives the same rows as the first. Rows are read into buffers of exactly one
// row, so AddressSanitizer sees any write past the row. Reading stops at a
// budget of bytes and of rows: a 65535-pixel-high image of a few bytes is no
// fault, only slow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/row_source.h"

namespace reader_fuzz {

constexpr uint64_t ROW_BYTE_BUDGET = uint64_t{1} << 22;
constexpr uint64_t ROW_BUDGET = 8192;  // narrow images: the calls, not the bytes, cost

// The largest image a target decodes whole (interlaced PNG, RLE BMP), in
// pixels; larger ones are only opened.
constexpr uint64_t WHOLE_PIXEL_BUDGET = uint64_t{1} << 22;

inline void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

using ReadRowFunction = bool (*)(void* reader, int32_t row, uint8_t* pixels);

inline uint64_t Hash(uint64_t hash, const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}

// width, height and format as the reader opened them; error the reader's
// message, which a failed read must have set.
inline void CheckRows(void* reader, ReadRowFunction readRow, const std::string* error, int32_t width,
                      int32_t height, wpghost::RowFormat format, int32_t paletteSize)
{
    Require(width > 0 && height > 0 && width <= 65535 && height <= 65535);
    Require(format == wpghost::RowFormat::Rgb || (paletteSize > 0 && paletteSize <= 256));
    const size_t rowBytes = static_cast<size_t>(width) * (format == wpghost::RowFormat::Rgb ? 3 : 1);
    const int32_t rows = static_cast<int32_t>(
        std::min<uint64_t>({static_cast<uint64_t>(height), ROW_BYTE_BUDGET / rowBytes + 1, ROW_BUDGET}));
    uint64_t firstHash = 0;
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t hash = 0xCBF29CE484222325ull;
        for (int32_t y = 0; y < rows; ++y) {
            std::vector<uint8_t> row(rowBytes, 0xA5);
            if (!readRow(reader, y, row.data())) {
                Require(!error->empty());
                Require(pass == 0);  // what the first pass read, the second reads again
                std::vector<uint8_t> again(rowBytes);
                Require(!readRow(reader, 0, again.data()));  // a failure is final
                return;
            }
            hash = Hash(hash, row);
        }
        if (pass == 0) {
            firstHash = hash;
        } else {
            Require(hash == firstHash);
        }
    }
}

}  // namespace reader_fuzz
