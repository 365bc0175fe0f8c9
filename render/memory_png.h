// A PNG file made in memory, for bitmaps embedded in SVG as data: URIs:
// RGB or RGBA, 8 bits a channel, rows unfiltered and deflated by zlib.
#pragma once

#include <cstdint>
#include <vector>

// False when zlib fails (out of memory).
bool EncodeMemoryPng(uint32_t width, uint32_t height, uint8_t channels, const uint8_t* pixels,
                     std::vector<uint8_t>* png);
