// Checking a JPEG file before the image library decodes it, so that only
// a file whose every part is there and consistent reaches the decoder:
//
//   SOI (FF D8), then segments: FF, a marker byte, a 16-bit big-endian
//   length that counts itself, the segment's bytes. DQT (DB) quantisation
//   tables, DHT (C4) Huffman tables (16 counts of codes of each length,
//   then the symbols), DRI (DD) the restart interval, SOF0/1/2 (C0, C1,
//   C2: baseline, extended and progressive Huffman frames), SOS (DA) a
//   scan header followed by its entropy-coded data (FF bytes stuffed as
//   FF 00, restart markers FF D0-D7 between intervals), EOI (FF D9).
//
// Refused with the reason: a segment that passes the file's end, a
// Huffman table whose counts exceed 256 symbols or overflow the code
// space, a frame other than 8-bit with 1, 3 or 4 components and whole
// sampling ratios, a scan that names an undefined quantisation or Huffman
// table, a component outside the frame or an invalid spectral selection,
// entropy-coded data that ends (at a marker or the file's end) before the
// scan's last block, holds a code its table lacks, misses a restart
// marker or has bytes past its last block, and no EOI after the scans.
// Every scan is decoded down to its coefficients' positions (no values
// kept, except which coefficients a progressive image has set so far, one
// bit each): the same bits the decoder will read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False with error set ("damaged JPEG file: ..." or an unsupported form).
// Throws std::bad_alloc when the bits of a progressive image's coefficients
// (8 bytes a block, for a file whose DC scan has a bit or more a block) do
// not fit in memory.
bool CheckJpeg(const std::vector<uint8_t>& file, std::string* error);
