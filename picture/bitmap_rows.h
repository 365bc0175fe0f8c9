// The two row codings of WPG bitmaps, decoded into a picture bitmap's RGB
// pixels through a palette: version 1's run-length rows (through the codec's
// row decoder) and version 2's compressed or plain Bitmap_Data. Both record
// in the check how many rows the data made and what was left over.
#pragma once

#include <cstdint>

#include "picture/picture.h"
#include "picture/picture_reader.h"

// Bytes of one row of width pixels at bits per pixel; 0 when it would not fit
// in 32 bits.
uint32_t BitmapRowBytes(uint32_t width, uint32_t bitsPerPixel);

// bitmap->width, height and pixels (width * height * 3 bytes) are set up by
// the caller; rows the data does not make stay as they are.
void DecodeVersion1Rows(const uint8_t* coded, uint32_t codedSize, uint32_t bitsPerPixel,
                        const PictureColor palette[256], PictureBitmap* bitmap,
                        PictureBitmapCheck* check);
void DecodeVersion2Data(const uint8_t* data, uint32_t dataSize, bool compressed,
                        uint32_t bitsPerPixel, const PictureColor palette[256],
                        PictureBitmap* bitmap, PictureBitmapCheck* check);
