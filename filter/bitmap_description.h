// The host's description of an image. Its layout is the host's: the module
// uses the fields named here, at these offsets, and no other byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"

// rowOrder values
constexpr int32_t ROW_ORDER_TOP_FIRST = 1;     // the first stored row is the top row
constexpr int32_t ROW_ORDER_BOTTOM_FIRST = 4;  // the first stored row is the bottom row

struct BitmapDescription {
    uint8_t reserved0[12];
    int32_t width;         // pixels per row
    int32_t height;        // number of rows
    int32_t bitsPerPixel;  // load: depth asked for; save: depth of the prepared image
    uint8_t reserved24[16];
    int32_t colorCount;    // palette entries in use
    // Where the kit runtime library installs a palette (KitSetBitmapColors):
    // the host points it at a table of 256 four-byte entries (blue, green,
    // red, reserved) or leaves it null. The module never touches it.
    uint8_t* palette;
    int32_t rowOrder;      // ROW_ORDER_TOP_FIRST or ROW_ORDER_BOTTOM_FIRST
    int32_t colorOrder;    // load: 0 stays 0, anything else becomes 1
    uint8_t reserved56[16];
    int32_t xResolution;   // dots per inch
    int32_t yResolution;
};

static_assert(offsetof(BitmapDescription, width) == 12);
static_assert(offsetof(BitmapDescription, height) == 16);
static_assert(offsetof(BitmapDescription, bitsPerPixel) == 20);
static_assert(offsetof(BitmapDescription, colorCount) == 40);
static_assert(offsetof(BitmapDescription, palette) == 44);
static_assert(offsetof(BitmapDescription, rowOrder) == 48);
static_assert(offsetof(BitmapDescription, colorOrder) == 52);
static_assert(offsetof(BitmapDescription, xResolution) == 72);
static_assert(offsetof(BitmapDescription, yResolution) == 76);
static_assert(sizeof(BitmapDescription) == 80);

// A host palette: 256 entries of blue, green, red, reserved.
constexpr int32_t PALETTE_ENTRIES = 256;
constexpr int32_t PALETTE_ENTRY_SIZE = 4;
