/*
 * Runs one save or one load of an in-memory image through the filter's exports, with callbacks
 * that take the host program's part. SaveImage and LoadImage each keep a state record and its
 * buffers as locals and pass the record's address through the request as an integer, which the
 * callbacks cast back to reach the image. That memory has to stay valid only until the export
 * returns. The request carries a file name and no stream, so the stream has to be in place through
 * the thread's file functions before either call.
 */
#include "bench/save_load_runs.h"

#include <cstring>

#include "filter/exports.h"

namespace {

struct SaveState {
    const HostImage* image;
    BitmapDescription prepared;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> paletteBlock;
};

SaveState* StateOf(uintptr_t passThrough)
{
    return reinterpret_cast<SaveState*>(passThrough);
}

// Hands out pointers into the SaveState without copying, so the three vectors and the description
// must not be resized or moved while fltSave runs.
extern "C" int32_t STDCALL Prepare(BitmapDescription*, BitmapDescription** preparedBitmap, int32_t,
                                   int32_t*, uint8_t** preparedRowBuffer, int32_t, uintptr_t state,
                                   uintptr_t, uint8_t** paletteBlock)
{
    *preparedBitmap = &StateOf(state)->prepared;
    *preparedRowBuffer = StateOf(state)->rowBuffer.data();
    *paletteBlock = StateOf(state)->paletteBlock.data();
    return 1;
}

extern "C" int32_t STDCALL GetRow(BitmapDescription*, BitmapDescription*, uint8_t* rowBuffer,
                                  int32_t row, int32_t, int32_t, uintptr_t state, uintptr_t, uint8_t*)
{
    const HostImage& image = *StateOf(state)->image;
    // The row number is widened first, so the offset is computed in size_t, not int32_t: row 2 of
    // 256-byte rows starts at 512.
    std::memcpy(rowBuffer, image.rows.data() + static_cast<size_t>(row) * image.rowBytes,
                static_cast<size_t>(image.rowBytes));
    return 1;
}

extern "C" int32_t STDCALL Release(BitmapDescription*, BitmapDescription**, int32_t*, uint8_t**,
                                   uint8_t**)
{
    return 0;
}

struct LoadState {
    int32_t rowBytes;
    uint8_t* rows;
};

extern "C" int32_t STDCALL TakeRow(uintptr_t state, BitmapDescription*, uint8_t* row, int32_t,
                                   int32_t index, int32_t, uintptr_t)
{
    auto* load = reinterpret_cast<LoadState*>(state);
    // The index alone decides where a row lands, so the result does not depend on the order in
    // which rows arrive.
    std::memcpy(load->rows + static_cast<size_t>(index) * load->rowBytes, row,
                static_cast<size_t>(load->rowBytes));
    return 1;
}

BitmapDescription Description(const HostImage& image)
{
    BitmapDescription bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.bitsPerPixel;
    bitmap.colorCount = image.bitsPerPixel == 8 ? 256 : 16;
    bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
    bitmap.xResolution = bitmap.yResolution = 96;
    return bitmap;
}

}  // namespace

int32_t SaveImage(MemoryStream* stream, const HostImage& image)
{
    stream->data.clear();
    // The row buffer is one byte longer than the rowBytes that GetRow fills.
    SaveState state{&image, Description(image), std::vector<uint8_t>(static_cast<size_t>(image.rowBytes) + 1),
                    std::vector<uint8_t>(PALETTE_BLOCK_ENTRIES + 4 * 256)};
    // Bytes before PALETTE_BLOCK_ENTRIES stay zero. The rest take i * 5 modulo 256, which gives
    // 256 different values in any 256 neighbouring bytes.
    for (size_t i = PALETTE_BLOCK_ENTRIES; i < state.paletteBlock.size(); ++i) {
        state.paletteBlock[i] = static_cast<uint8_t>(i * 5);
    }
    // A copy, so that the host's bitmap and the one Prepare returns are separate objects.
    BitmapDescription host = state.prepared;
    SaveRequest request{};
    request.fileName = "bench.wpg";
    request.bitmap = &host;
    request.bitsPerPixel = image.bitsPerPixel;
    request.passThrough1 = reinterpret_cast<uintptr_t>(&state);
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    return fltSave(&request);
}

int32_t LoadImage(const HostImage& image, std::vector<uint8_t>* loaded)
{
    loaded->resize(image.rows.size());
    // Takes the raw pointer after the resize above; resizing loaded later could leave it dangling.
    LoadState state{image.rowBytes, loaded->data()};
    std::vector<uint8_t> palette(4 * 256);
    BitmapDescription bitmap = Description(image);
    bitmap.palette = palette.data();
    LoadRequest request{};
    request.fileName = "bench.wpg";
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&state);
    request.readBufferSize = 32768;
    return fltLoad(&request);
}
