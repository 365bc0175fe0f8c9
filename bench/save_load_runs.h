// fltSave and fltLoad of a whole image through a memory stream, as a host
// calls them: prepare hands out the image as it is, get-row copies one row
// into the row buffer, and the load's row callback copies each row into the
// host's image. The calling thread's file functions must be the stream's.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/memory_stream.h"

struct HostImage {
    int32_t width, height, bitsPerPixel;  // 4 or 8: rows pass byte for byte
    int32_t rowBytes;
    std::vector<uint8_t> rows;            // top row first
};

// Saves the image into the stream, replacing what it held; the result code.
int32_t SaveImage(MemoryStream* stream, const HostImage& image);

// Loads the file the stream holds into loaded (resized to the image's rows);
// the result code.
int32_t LoadImage(const HostImage& image, std::vector<uint8_t>* loaded);
