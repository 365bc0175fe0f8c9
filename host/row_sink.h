// A streamed load's receiver: the module's rows reach the host one at a time,
// packed as the file stores them, so that a file of any height is converted
// or checked in memory proportional to its width (StreamWpgFile, wpg_host.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/image.h"
#include "host/target_check.h"

namespace wpghost {

constexpr int32_t WPG_PALETTE_SIZE = 256;

// What a sink learns before the first row.
struct WpgPicture {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;  // 1, 4 or 8
    int32_t rowBytes;      // bytes of each packed row (host/row_packing.h)
    int32_t xResolution;   // dots per inch as the file records them; 0 when it records none
    int32_t yResolution;
    int32_t colorCount;    // palette entries the module installed: 2 at 1 bit, else the file's
    Rgb palette[WPG_PALETTE_SIZE];  // entries at or beyond colorCount are black
};
static_assert(offsetof(WpgPicture, width) == 0 && sizeof(WpgPicture::width) == 4);
static_assert(offsetof(WpgPicture, height) == 4 && sizeof(WpgPicture::height) == 4);
static_assert(offsetof(WpgPicture, bitsPerPixel) == 8 && sizeof(WpgPicture::bitsPerPixel) == 4);
static_assert(offsetof(WpgPicture, rowBytes) == 12 && sizeof(WpgPicture::rowBytes) == 4);
static_assert(offsetof(WpgPicture, xResolution) == 16 && sizeof(WpgPicture::xResolution) == 4);
static_assert(offsetof(WpgPicture, yResolution) == 20 && sizeof(WpgPicture::yResolution) == 4);
static_assert(offsetof(WpgPicture, colorCount) == 24 && sizeof(WpgPicture::colorCount) == 4);
static_assert(offsetof(WpgPicture, palette) == 28 && sizeof(WpgPicture::palette) == 3 * WPG_PALETTE_SIZE);
static_assert(sizeof(WpgPicture) == 28 + 3 * WPG_PALETTE_SIZE);

// Rows arrive top first, each exactly once, with rowIndex counting from 0.
// A row's bits beyond width (the last byte's low bits at 1 and 4 bits per
// pixel) hold nothing meaningful. Both callbacks return RC_OK to go on; any
// other value stops the load, which returns that code (a sink that wants its
// own words for its failure keeps them itself).
struct RowSink {
    void* user;
    // Once, before any row (also for a file without rows).
    int32_t (*begin)(void* user, const WpgPicture& picture);
    int32_t (*row)(void* user, const uint8_t* row, int32_t rowIndex);
};

}  // namespace wpghost
