// Save: has the host convert its image to 1, 4 or 8 bits per pixel, then
// writes it as a WPG file: the records before the rows, the coded rows, the
// end record, and last the bitmap record's length.
//
// A prepared image at another depth than 1, 4 or 8 is RC_BAD_DEPTH, one of
// another size than the host's or over 16 bits a side RC_BAD_FORMAT, before
// any file is opened; resolutions are clamped to 16 bits; the file is never
// truncated (docs/module.md lists every such edge).
#include "context/file_functions.h"
#include "context/kit_runtime.h"
#include "context/redirected_io.h"
#include "common/result_codes.h"
#include "filter/exports.h"
#include "filter/redirected_stream.h"
#include "codec/row_encoder.h"
#include "codec/save_layout.h"
#include "codec/wpg_format.h"

#include <cstring>

namespace {

// What prepare handed out, and the call's conversion value.
struct Prepared {
    BitmapDescription* bitmap;
    uint8_t* rowBuffer;
    uint8_t* paletteBlock;
    int32_t conversionValue;
};

bool FitsWord(int32_t value)
{
    return value >= 0 && value <= 0xFFFF;
}

int32_t CheckPrepared(const Prepared& prepared, const BitmapDescription& host)
{
    if (prepared.bitmap == nullptr || prepared.rowBuffer == nullptr ||
        prepared.paletteBlock == nullptr) {
        return RC_BAD_FORMAT;
    }
    const BitmapDescription& image = *prepared.bitmap;
    if (WpgRowBytes(0, image.bitsPerPixel) < 0) {
        return RC_BAD_DEPTH;
    }
    if (image.width != host.width || image.height != host.height || !FitsWord(image.width) ||
        !FitsWord(image.height)) {
        return RC_BAD_FORMAT;
    }
    return RC_OK;
}

// Fetches and codes every row, top row of the image first.
int32_t WriteRows(const SaveRequest& request, Prepared* prepared, RowEncoder* encoder,
                  int32_t rowBytes)
{
    const int32_t height = request.bitmap->height;
    const bool bottomFirst = request.bitmap->rowOrder == ROW_ORDER_BOTTOM_FIRST;
    for (int32_t n = 0; n < height; ++n) {
        int32_t row = bottomFirst ? height - 1 - n : n;
        int32_t result = request.getRow(request.bitmap, prepared->bitmap, prepared->rowBuffer, row,
                                        1, prepared->conversionValue, request.passThrough1,
                                        request.passThrough2, prepared->paletteBlock);
        if (result != RC_OK) {
            return result;
        }
        if (EncodeRow(encoder, prepared->rowBuffer, rowBytes) != RC_OK) {
            return RC_WRITE_FAILED;
        }
    }
    return RC_OK;
}

// The long length form's largest data length: its two words hold 31 bits.
constexpr uint32_t LONG_LENGTH_MAX = 0x7FFFFFFF;

// After the last row: the bytes still held, the end record, and the length
// at P + 2. A short write of the bytes still held makes the save
// RC_WRITE_FAILED, and the end record and the length are written all the
// same, behind what the file took. Every later step is checked too; the
// first of them that fails ends the save with RC_WRITE_FAILED and nothing
// more is written.
int32_t FinishFile(RowEncoder* encoder, uint32_t bitmapRecord)
{
    const int32_t file = encoder->stream.handle;
    const int32_t result = FlushOutput(encoder) == RC_OK ? RC_OK : RC_WRITE_FAILED;
    // The position behind the rows, taken as the unsigned 32-bit value the
    // seek reports. It lies past the records before the rows, and the length
    // from P + 6 up to it must fit the long form: -1, a position before the
    // rows (after a flush that took too little of the records before them)
    // and any position of a file beyond 2 GiB fail rather than giving a
    // wrapped length.
    uint32_t end = static_cast<uint32_t>(RedirectedSeek(file, 0, SEEK_FROM_CURRENT));
    uint32_t rowsStart = bitmapRecord + 16;
    if (end < rowsStart || end - (bitmapRecord + 6) > LONG_LENGTH_MAX) {
        return RC_WRITE_FAILED;
    }
    uint32_t length = end - (bitmapRecord + 6);
    std::memcpy(encoder->output, WPG_SAVED_END_RECORD, sizeof WPG_SAVED_END_RECORD);
    if (RedirectedWrite(file, encoder->output, sizeof WPG_SAVED_END_RECORD) !=
        sizeof WPG_SAVED_END_RECORD) {
        return RC_WRITE_FAILED;
    }
    const int32_t lengthField = static_cast<int32_t>(bitmapRecord + 2);
    if (RedirectedSeek(file, lengthField, SEEK_FROM_START) != lengthField) {
        return RC_WRITE_FAILED;
    }
    WriteLongLength(encoder->output, length);
    return RedirectedWrite(file, encoder->output, 4) == 4 ? result : RC_WRITE_FAILED;
}

int32_t Save(SaveRequest* request)
{
    if (request == nullptr) {
        return RC_BAD_DEPTH;
    }
    if (!ApplySettingsSnapshot(request->settings)) {
        return RC_NO_MEMORY;  // no context to take the host's file functions
    }
    const int32_t depth = request->bitsPerPixel;
    if (WpgRowBytes(0, depth) < 0 || request->bitmap == nullptr || request->prepare == nullptr ||
        request->release == nullptr || request->getRow == nullptr) {
        return RC_BAD_DEPTH;
    }
    if (request->fileName == nullptr) {
        return RC_CREATE_FAILED;
    }

    Prepared prepared = {nullptr, nullptr, nullptr, request->conversionValue};
    auto release = [&] {
        request->release(request->bitmap, &prepared.bitmap, &prepared.conversionValue,
                         &prepared.rowBuffer, &prepared.paletteBlock);
    };
    int32_t prepareResult = request->prepare(request->bitmap, &prepared.bitmap, depth,
                                             &prepared.conversionValue, &prepared.rowBuffer, 1,
                                             request->passThrough1, request->passThrough2,
                                             &prepared.paletteBlock);
    if (prepareResult < 1) {
        release();
        return prepareResult;
    }
    int32_t check = CheckPrepared(prepared, *request->bitmap);
    if (check != RC_OK) {
        release();
        return check;
    }

    int32_t file = RedirectedOpen(request->fileName, OPEN_READ_WRITE | OPEN_CREATE, MODE_WRITABLE);
    if (file == INVALID_FILE_HANDLE) {
        release();
        return RC_CREATE_FAILED;
    }
    const BitmapDescription& image = *prepared.bitmap;
    const uint8_t* palette = prepared.paletteBlock + PALETTE_BLOCK_ENTRIES;
    const int32_t rowBytes = WpgRowBytes(image.width, image.bitsPerPixel);
    const bool invert = image.bitsPerPixel == 1 && palette[2] != 0;

    auto* output = static_cast<uint8_t*>(KitAlloc(OUTPUT_BUFFER_SIZE));
    if (output == nullptr) {
        RedirectedClose(file);
        release();
        return RC_NO_MEMORY;
    }
    const SaveLayout layout = {image.width,       image.height,     image.bitsPerPixel,
                               image.xResolution, image.yResolution, image.colorCount,
                               palette,           invert};
    RowEncoder encoder = {};
    encoder.output = output;
    encoder.position = WriteRecordsBeforeRows(output, layout);
    encoder.stream = RedirectedStream(file);
    encoder.invert = invert;

    int32_t result = WriteRows(*request, &prepared, &encoder, rowBytes);
    if (result == RC_OK) {
        result = FinishFile(&encoder, BitmapRecordOffset(layout));
    }
    // The output buffer freed, the host's release called, the file closed:
    // in this order on every path.
    KitFree(output);
    release();
    RedirectedClose(file);
    return result;
}

}  // namespace

extern "C" int32_t STDCALL fltSave(SaveRequest* request) noexcept
{
    return Save(request);
}
