// Walks a file as the save operation writes it: the file header, the start
// record, one colour map, the bitmap record with its long length, the coded
// rows and the end record, with nothing behind it. The rows may use only the
// two codes the encoder writes, literal runs 01..7D and repeat runs 82..FE,
// and each row's codes must produce exactly rowBytes bytes.
#pragma once

#include <cstdint>
#include <vector>

// The words the bitmap record must hold.
struct SavedFields {
    uint16_t width, height, bitsPerPixel, xResolution, yResolution;
};

// Null when the file holds together; else what is wrong with it.
const char* WalkSavedFile(const std::vector<uint8_t>& file, const SavedFields& fields,
                          int32_t rowBytes);
