// Reading the first image of a GIF file (87a or 89a) whole:
//
//   "GIF87a" | "GIF89a", screen width and height (16 bits each, little
//   endian), flags (bit 7: a global colour table of 2^(bits 0-2 + 1)
//   entries), background index, aspect; the global table; then blocks up
//   to the trailer 0x3B: extensions (0x21, label, sub-blocks; the graphic
//   control extension 0xF9 names a transparent index for the next image)
//   and images (0x2C, left, top, width, height, flags: bit 7 a local
//   table, bit 6 interlaced rows; the local table; the LZW code size; the
//   LZW codes in sub-blocks). A sub-block is a size byte and that many
//   bytes; a size of 0 ends them.
//
// The picture is the first image, as RGB, white where it is transparent;
// its place on the screen is left out, so that its memory is bounded by
// its data (an LZW code gives at most 4096 pixels). Refused with the
// reason: a file that ends before its trailer, image
// data that ends before the image's last pixel, a code the LZW table does
// not hold yet, an image that passes the screen's edge, an index outside
// the colour table, no colour table at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

// Decodes the first image of file into image; frames is the number of
// images in the file. False with error set when the file is not a GIF file
// or is damaged. image->width and height are set before the pixels are
// allocated, which throws std::bad_alloc.
bool ReadGif(const std::vector<uint8_t>& file, wpghost::Image* image, int32_t* frames, std::string* error);
