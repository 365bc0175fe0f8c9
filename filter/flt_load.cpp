// Load: opens a WPG file by name, installs its palette into the host's bitmap
// description and hands every decoded row to the host's row callback.
//
// A request without bitmap description or row callback is RC_BAD_DEPTH, one
// without file name RC_OPEN_FAILED, before anything is opened; a read buffer
// size of 0 reads in blocks of 32768 bytes; rows cut short by the end of the
// file end the load with RC_BAD_FORMAT after the rows before them
// (docs/module.md lists every such edge).
#include <cstring>

#include "context/file_functions.h"
#include "context/kit_runtime.h"
#include "context/redirected_io.h"
#include "common/result_codes.h"
#include "filter/exports.h"
#include "filter/redirected_stream.h"
#include "codec/picture_header.h"
#include "codec/row_decoder.h"

namespace {

constexpr uint32_t DEFAULT_READ_BUFFER_SIZE = 32768;

bool DepthRequestable(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// The host colour table (blue, green, red, 0) from the file's colour maps; the
// number of entries in use. A 1-bit file is black and white, white first when
// the red of its first colour-map entry is not 0.
int32_t BuildPalette(const PictureHeader& header, uint8_t table[PALETTE_ENTRIES][PALETTE_ENTRY_SIZE])
{
    if (header.bitsPerPixel == 1) {
        uint8_t first = header.palette[0][0] != 0 ? 255 : 0;
        std::memset(table[0], first, 3);
        std::memset(table[1], 255 - first, 3);
        return 2;
    }
    for (int32_t i = 0; i < header.paletteCount; ++i) {
        table[i][0] = header.palette[i][2];
        table[i][1] = header.palette[i][1];
        table[i][2] = header.palette[i][0];
    }
    return header.paletteCount;
}

// Decodes the rows and delivers them. Both buffers exist; the caller frees them.
int32_t DeliverRows(const LoadRequest& request, const PictureHeader& header, int32_t rowBytes,
                    RowDecoder* decoder, uint8_t* rowBuffer, uint32_t rowBufferSize)
{
    const int64_t lastHostRow = static_cast<int64_t>(request.bitmap->height) - 1;
    for (int32_t row = 0; row < header.height; ++row) {
        int32_t end = DecodeRow(decoder, rowBuffer, rowBufferSize, rowBytes);
        if (decoder->failed) {
            return RC_BAD_FORMAT;  // the file ended inside the coded rows
        }
        if (end != rowBytes && row != header.height - 1) {
            return RC_ROW_OVERRUN;
        }
        int32_t flags = ROW_FLAGS_ALWAYS;
        if (row == 0) flags |= ROW_FLAG_FIRST;
        if (row == lastHostRow) flags |= ROW_FLAG_LAST;
        int32_t result = request.rowCallback(request.rowCallbackUser, request.bitmap, rowBuffer,
                                             flags, row, 1, request.rowCallbackArg);
        if (result != RC_OK) {
            return result;
        }
    }
    return RC_OK;
}

int32_t Load(LoadRequest* request)
{
    if (request == nullptr) {
        return RC_BAD_DEPTH;
    }
    if (!ApplySettingsSnapshot(request->settings)) {
        return RC_NO_MEMORY;  // no context to take the host's file functions
    }
    BitmapDescription* bitmap = request->bitmap;
    if (bitmap == nullptr || request->rowCallback == nullptr) {
        return RC_BAD_DEPTH;
    }
    const int32_t colorOrderOnEntry = bitmap->colorOrder;
    uint8_t colors[PALETTE_ENTRIES][PALETTE_ENTRY_SIZE] = {};
    if (!DepthRequestable(bitmap->bitsPerPixel)) {
        return RC_BAD_DEPTH;
    }
    if (request->fileName == nullptr) {
        return RC_OPEN_FAILED;
    }

    int32_t file = RedirectedOpen(request->fileName, OPEN_READ_ONLY, MODE_READABLE);
    if (file == INVALID_FILE_HANDLE) {
        return RC_OPEN_FAILED;
    }
    const ByteStream stream = RedirectedStream(file);
    PictureHeader header;
    int32_t rowBytes = -1;
    if (ReadPictureHeader(&stream, &header, 1) == RC_OK) {
        rowBytes = WpgRowBytes(header.width, header.bitsPerPixel);
    }
    if (rowBytes < 0) {
        RedirectedClose(file);
        return RC_BAD_FORMAT;
    }

    bitmap->colorCount = BuildPalette(header, colors);
    if (bitmap->colorCount > 0) {
        KitSetBitmapColors(bitmap, colors[0], bitmap->colorCount);
    }
    bitmap->rowOrder = ROW_ORDER_TOP_FIRST;
    bitmap->colorOrder = colorOrderOnEntry == 0 ? 0 : 1;
    bitmap->xResolution = header.xResolution;
    bitmap->yResolution = header.yResolution;

    uint32_t readBufferSize =
        request->readBufferSize != 0 ? request->readBufferSize : DEFAULT_READ_BUFFER_SIZE;
    auto* readBuffer = static_cast<uint8_t*>(KitAlloc(readBufferSize));
    if (readBuffer == nullptr) {
        RedirectedClose(file);
        return RC_NO_MEMORY;
    }
    int64_t widest = header.width > bitmap->width ? header.width : bitmap->width;
    int64_t rowBufferSize = 4 * widest + 16;
    auto* rowBuffer = rowBufferSize <= UINT32_MAX
                          ? static_cast<uint8_t*>(KitAlloc(static_cast<uint32_t>(rowBufferSize)))
                          : nullptr;
    if (rowBuffer == nullptr) {
        RedirectedClose(file);
        KitFree(readBuffer);
        return RC_NO_MEMORY;
    }
    std::memset(rowBuffer, 0, static_cast<size_t>(rowBufferSize));

    RowDecoder decoder;
    StartRowDecoder(&decoder, &stream, readBuffer, readBufferSize);
    int32_t result = DeliverRows(*request, header, rowBytes, &decoder, rowBuffer,
                                 static_cast<uint32_t>(rowBufferSize));
    KitFree(readBuffer);
    KitFree(rowBuffer);
    RedirectedClose(file);
    return result;
}

}  // namespace

extern "C" int32_t STDCALL fltLoad(LoadRequest* request) noexcept
{
    return Load(request);
}
