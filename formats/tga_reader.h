// Reading TGA files whole. The 18-byte header:
//
//   0  id length         1  colour map type (0, 1)   2  image type
//   3  first map index (16)   5  map entries (16)    7  map entry bits
//   8  x, y origin (16 each)  12 width (16)          14 height (16)
//   16 bits per pixel         17 descriptor: bit 5 rows top first,
//                                bit 4 columns right to left
//
// then the id, the colour map and the pixels. Image types 1 (colour
// mapped, 8-bit indices), 2 (true colour: 15, 16, 24 or 32 bits, BGR(A)
// little endian) and 3 (grey: 8 bits, or 16 with alpha), and 9, 10, 11 the
// same run-length coded: a packet byte, bit 7 set for a run of one pixel
// repeated (count = low 7 bits + 1), clear for that many literal pixels.
//
// Every pixel the header declares must be in the file: a file that ends
// early, a run past the last pixel or an index outside the colour map is
// refused with its reason. Bytes after the pixels (the TGA 2.0 extension
// area and footer) are ignored. 32-bit alpha and grey alpha are laid over
// white; the alpha bit of 16-bit pixels is ignored. Grey images come as
// palette indices over 256 greys, the others as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

// True when the first bytes could be a TGA header (TGA has no signature).
bool LooksLikeTga(const uint8_t* data, size_t size);

// Decodes file into image. False with error set when the file is not a TGA
// file the reader takes or is damaged. image->width and height are set as
// soon as the header is read; the pixels' allocation throws std::bad_alloc.
bool ReadTga(const std::vector<uint8_t>& file, wpghost::Image* image, std::string* error);
