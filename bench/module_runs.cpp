/*
 * Plays the host for one save or one load: it fills in a request, calls the module function it was
 * given and returns that function's result unchanged. The callbacks find their data through a
 * state struct on the caller's stack, whose address travels in the request as an integer, so no
 * globals are needed. A save fetches rows through GetRow, and a load delivers them through
 * TakeRow. The state is valid only until the call returns.
 */
#include "bench/module_runs.h"

#include <cstring>

#include "filter/load_request.h"
#include "filter/save_request.h"

namespace {

constexpr size_t PALETTE_BLOCK_SIZE = PALETTE_BLOCK_ENTRIES + PALETTE_ENTRIES * PALETTE_ENTRY_SIZE;

struct SaveState {
    const BenchImage* image;
    BitmapDescription prepared;
    std::vector<uint8_t> rowBuffer;
    uint8_t paletteBlock[PALETTE_BLOCK_SIZE];
};

SaveState* StateOf(uintptr_t passThrough)
{
    return reinterpret_cast<SaveState*>(passThrough);
}

// Allocates nothing: the three pointers handed out lead into SaveState, which SaveThroughModule
// owns.
extern "C" int32_t STDCALL Prepare(BitmapDescription*, BitmapDescription** preparedBitmap, int32_t,
                                   int32_t*, uint8_t** preparedRowBuffer, int32_t,
                                   uintptr_t state, uintptr_t, uint8_t** paletteBlock)
{
    *preparedBitmap = &StateOf(state)->prepared;
    *preparedRowBuffer = StateOf(state)->rowBuffer.data();
    *paletteBlock = StateOf(state)->paletteBlock;
    return 1;
}

extern "C" int32_t STDCALL GetRow(BitmapDescription*, BitmapDescription*, uint8_t* rowBuffer,
                                  int32_t row, int32_t, int32_t, uintptr_t state, uintptr_t,
                                  uint8_t*)
{
    const BenchImage& image = *StateOf(state)->image;
    std::memcpy(rowBuffer, image.Row(row), static_cast<size_t>(image.rowBytes));
    return 1;
}

// Has nothing to free, since what Prepare lent out goes away with SaveState.
extern "C" int32_t STDCALL Release(BitmapDescription*, BitmapDescription**, int32_t*, uint8_t**,
                                   uint8_t**)
{
    return 0;
}

struct LoadState {
    int32_t rowBytes;
    uint8_t* rows;
    uint32_t sum;
};

// Sums the row a word at a time: every byte read, at about the cost of
// reading it.
uint32_t SumOf(const uint8_t* row, int32_t count)
{
    uint32_t sum = 0;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t word;
        // Copying through memcpy allows a row at any alignment. A row of 10 bytes adds two words
        // and then two single bytes; the sum wraps modulo 2^32 and depends on the machine's byte
        // order.
        std::memcpy(&word, row + i, 4);
        sum += word;
    }
    for (; i < count; ++i) {
        sum += row[i];
    }
    return sum;
}

extern "C" int32_t STDCALL TakeRow(uintptr_t user, BitmapDescription*, uint8_t* row, int32_t,
                                   int32_t index, int32_t, uintptr_t)
{
    auto* load = reinterpret_cast<LoadState*>(user);
    // Rows are placed by index, so their order of arrival does not matter. Only the other branch
    // adds to the sum, which stays 0 when rows are copied.
    if (load->rows != nullptr) {
        std::memcpy(load->rows + static_cast<size_t>(index) * static_cast<size_t>(load->rowBytes),
                    row, static_cast<size_t>(load->rowBytes));
    } else {
        load->sum += SumOf(row, load->rowBytes);
    }
    return 1;
}

BitmapDescription Description(const BenchImage& image)
{
    BitmapDescription bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.bitsPerPixel;
    // Depths 1, 4 and 8 give 2, 16 and 256 colors.
    bitmap.colorCount = 1 << image.bitsPerPixel;
    bitmap.rowOrder = ROW_ORDER_TOP_FIRST;
    bitmap.xResolution = bitmap.yResolution = 96;
    return bitmap;
}

}  // namespace

int32_t SaveThroughModule(SaveFunction save, const ThreadContext* settings, const char* fileName,
                          const BenchImage& image)
{
    SaveState state{&image, Description(image),
                    std::vector<uint8_t>(static_cast<size_t>(image.rowBytes) + 1), {}};
    // A grey ramp from black: entry 0 black, so a 1-bit save keeps its bytes
    // as they are (no complement).
    for (size_t i = PALETTE_BLOCK_ENTRIES; i < PALETTE_BLOCK_SIZE; ++i) {
        // Each run of four bytes gets one level: bytes 0 to 3 after the leading part get 0, bytes
        // 4 to 7 get 1. The leading part stays zero from the initializer.
        state.paletteBlock[i] = static_cast<uint8_t>((i - PALETTE_BLOCK_ENTRIES) / 4);
    }
    // The request gets its own copy, so a change made through one bitmap pointer does not show in
    // the other.
    BitmapDescription host = state.prepared;
    SaveRequest request{};
    request.fileName = fileName;
    request.bitmap = &host;
    request.bitsPerPixel = image.bitsPerPixel;
    request.passThrough1 = reinterpret_cast<uintptr_t>(&state);
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    request.settings = settings;
    return save(&request);
}

int32_t LoadThroughModule(LoadFunction load, const ThreadContext* settings, const char* fileName,
                          const BenchImage& image, uint32_t readBufferSize,
                          std::vector<uint8_t>* rows, uint32_t* checksum)
{
    if (rows != nullptr) {
        // Clearing first keeps rows of an earlier load from passing for rows delivered by this
        // one.
        rows->assign(image.rows.size(), 0);
    }
    LoadState state{image.rowBytes, rows != nullptr ? rows->data() : nullptr, 0};
    uint8_t palette[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE];
    BitmapDescription bitmap = Description(image);
    bitmap.palette = palette;
    LoadRequest request{};
    request.fileName = fileName;
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&state);
    request.readBufferSize = readBufferSize;
    request.settings = settings;
    int32_t result = load(&request);
    // Written even when the load fails; it then covers the rows delivered up to that point.
    if (checksum != nullptr) {
        *checksum = state.sum;
    }
    return result;
}
