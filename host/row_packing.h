// Rows as the module passes them: 1-bit pixels most significant bit first,
// 4-bit pixels high nibble first, 8-bit pixels one byte each.
#pragma once

#include <cstdint>

namespace wpghost {

// Bytes of one packed row; -1 for a depth other than 1, 4 or 8.
int32_t PackedRowBytes(int32_t width, int32_t depth);

// indices: width palette indices, each below 2^depth. out: PackedRowBytes
// bytes; unused low bits of the last byte are zero.
void PackRow(const uint8_t* indices, int32_t width, int32_t depth, uint8_t* out);

// The reverse: width indices from a packed row.
void UnpackRow(const uint8_t* row, int32_t width, int32_t depth, uint8_t* indices);

}  // namespace wpghost
