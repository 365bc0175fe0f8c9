// Reading PNG files a row at a time over zlib, for encodes that never hold
// the whole image. Every chunk's length and CRC are checked, and the zlib
// stream's own check too, up to IEND. All colour types and bit depths:
//
// - grey (1, 2, 4, 8, 16 bits), grey with alpha and palette images come as
//   palette indices: 2^depth greys (256 at 16 bits, and with alpha, the grey
//   laid over white), or the PLTE colours;
// - RGB and RGBA come as RGB;
// - 16-bit samples keep their high byte; transparency (alpha, or tRNS for
//   palette entries and key colours) is laid over white; pHYs gives the
//   resolution; gAMA and the other ancillary chunks are skipped.
//
// Interlaced (Adam7) files are decoded whole on the first pass, into one
// byte per pixel (three for RGB), and their rows served from there; the
// image is refused before it is allocated when its IDAT chunks are too
// small to inflate to it. Image data that inflates to more than a row past
// the last row is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/row_source.h"
#include "formats/byte_input.h"

struct PngReader {
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader();

    ByteInput* input = nullptr;
    // From the header chunks.
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    bool interlaced = false;
    wpghost::Rgb palette[256] = {};
    int32_t paletteSize = 0;
    uint8_t alpha[256] = {};       // tRNS of a palette image; 255 where none
    bool hasKey = false;           // tRNS of a grey or RGB image
    uint16_t key[3] = {};
    int32_t xResolution = 0;       // dots per inch; 0 when there is no pHYs
    int32_t yResolution = 0;
    uint64_t dataStart = 0;        // offset of the first IDAT chunk
    uint32_t firstDataLength = 0;

    // Decoding.
    z_stream zlib{};
    bool zlibOpen = false;
    bool streamEnded = false;
    uint32_t chunkLeft = 0;        // data bytes of the current IDAT chunk not yet read
    uint32_t crc = 0;              // running CRC of the current chunk
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> previous; // the row before, unfiltered, with a lead byte
    std::vector<uint8_t> current;
    int32_t nextRow = 0;
    std::vector<uint8_t> whole;    // an interlaced image, once decoded
    std::string error;             // what is wrong, once something is
};

// Reads the chunks before the image data. False with reader->error set.
bool OpenPng(PngReader* reader, ByteInput* input);

wpghost::RowFormat PngRowFormat(const PngReader& reader);

// The palette the indices of an indexed format name (PngRowFormat Indexed).
std::vector<wpghost::Rgb> PngPalette(const PngReader& reader);

// Row `row` (in order from 0; 0 again restarts), as PngRowFormat says: one
// byte a pixel, or three. The last row also checks the rest of the file.
// False with reader->error set.
bool ReadPngRow(PngReader* reader, int32_t row, uint8_t* pixels);
