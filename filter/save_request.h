// The host's record for save (fltSave), and its three callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/abi.h"
#include "context/thread_context.h"
#include "filter/bitmap_description.h"

extern "C" {

// Converts the host's image to the requested depth and hands back the
// converted image's description, a row buffer and a palette block (8 bytes
// the module skips, then blue, green, red, reserved entries). 1 or more is
// success.
typedef int32_t(STDCALL* PrepareCallback)(BitmapDescription* bitmap,
                                          BitmapDescription** preparedBitmap,
                                          int32_t bitsPerPixel, int32_t* conversionValue,
                                          uint8_t** preparedRowBuffer, int32_t one,
                                          uintptr_t passThrough1, uintptr_t passThrough2,
                                          uint8_t** paletteBlock);

// Fills the row buffer with the given row of the host's bitmap (0 being its
// first stored row). Exactly 1 is success.
typedef int32_t(STDCALL* GetRowCallback)(BitmapDescription* bitmap,
                                         BitmapDescription* preparedBitmap,
                                         uint8_t* preparedRowBuffer, int32_t rowIndex,
                                         int32_t one, int32_t conversionValue,
                                         uintptr_t passThrough1, uintptr_t passThrough2,
                                         uint8_t* paletteBlock);

// Gives back what prepare handed out; its result is ignored.
typedef int32_t(STDCALL* ReleaseCallback)(BitmapDescription* bitmap,
                                          BitmapDescription** preparedBitmap,
                                          int32_t* conversionValue,
                                          uint8_t** preparedRowBuffer, uint8_t** paletteBlock);

}  // extern "C"

// Offset of the first palette entry in a palette block.
constexpr int32_t PALETTE_BLOCK_ENTRIES = 8;

#pragma pack(push, 1)
struct SaveRequest {
    const char* fileName;          // passed unchanged to the open function
    BitmapDescription* bitmap;     // the image; its height and rowOrder pick the rows
    int32_t bitsPerPixel;          // 1, 4 or 8
    uint8_t reserved12[4];
    int32_t conversionValue;       // first value of the call's conversion value
    uintptr_t passThrough1;        // handed to prepare and get-row
    uintptr_t passThrough2;
    uint8_t reserved28[1666];
    PrepareCallback prepare;       // at 1694: the record is packed
    ReleaseCallback release;
    GetRowCallback getRow;
    uint8_t reserved1706[212];
    const ThreadContext* settings; // the host's settings snapshot, or null
};
#pragma pack(pop)

static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == 4);
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8);
static_assert(offsetof(SaveRequest, conversionValue) == 16);
static_assert(offsetof(SaveRequest, passThrough1) == 20);
static_assert(offsetof(SaveRequest, passThrough2) == 24);
static_assert(offsetof(SaveRequest, prepare) == 1694);
static_assert(offsetof(SaveRequest, release) == 1698);
static_assert(offsetof(SaveRequest, getRow) == 1702);
static_assert(offsetof(SaveRequest, settings) == 1918);
static_assert(sizeof(SaveRequest) == 1922);
