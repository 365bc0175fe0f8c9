// Reading the Netpbm formats a row at a time: PBM, PGM and PPM, plain
// (P1, P2, P3) and raw (P4, P5, P6), and PAM (P7) with the tuple types
// BLACKANDWHITE, GRAYSCALE and RGB, each with or without _ALPHA (by its
// depth when the type is missing). Samples up to 65535: 16-bit samples
// (maximum value 65535) keep their high byte, other maximum values are
// scaled to 8 bits, rounded; alpha is laid over white. Black and white and grey images come as palette
// indices (two entries, or 256 greys), colour images as RGB. Only the first
// image of a file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/row_source.h"
#include "formats/byte_input.h"

struct PnmReader {
    ByteInput* input = nullptr;
    char kind = 0;              // '1' to '7'
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;         // samples a pixel: 1 to 4
    uint32_t maxValue = 0;      // 1 for P1 and P4
    bool bits = false;          // P1, P4: 1 is black
    uint64_t dataStart = 0;
    int32_t nextRow = 0;
    std::vector<uint8_t> raw;   // one raw row
    std::vector<uint8_t> scale; // sample to 8 bits, for samples below 256
    std::string error;
};

// Reads the header. False with reader->error set.
bool OpenPnm(PnmReader* reader, ByteInput* input);

wpghost::RowFormat PnmRowFormat(const PnmReader& reader);
std::vector<wpghost::Rgb> PnmPalette(const PnmReader& reader);

// As ReadPngRow (png_reader.h).
bool ReadPnmRow(PnmReader* reader, int32_t row, uint8_t* pixels);
