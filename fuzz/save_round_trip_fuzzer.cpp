// Save round-trip fuzzer: the input describes an image (depth, size, palette,
// row order, rows). It is saved with fltSave through in-memory files; the
// file must hold together (saved_file_walk.h), describe with the image's
// fields and load back with the same rows and palette. A 1-bit image loads as
// black and white, so there its pixels must keep their colours instead.
// Then the same image is saved with prepare failing, with the output
// buffer's allocation failing, and with either a get-row failing or writes
// falling short: each must return its code, call release once, close the
// file and free every block.
//
// Input bytes (any missing byte reads as 0):
//
//   0      bits 0-1 depth (0: 1, 1: 4, else 8); bit 2 rows stored bottom first;
//          bit 3 pixel bytes beyond the input repeat its pixel bytes (else 0);
//          bit 4 prepare succeeds with 2 rather than 1;
//          bit 5 the last save has writes falling short (else a get-row failing)
//   1-2    width, 0 to 65535
//   3      height, 0 to 255, cut down to keep the image at PIXEL_BYTE_LIMIT
//   4-5    colorCount, signed 16-bit
//   6-9    x and y resolution: signed 16-bit words times 3, so that values
//          below 0 and above 65535 occur
//   10     variant of the palette entries not given below
//   11-13  palette entry 0: red, green, blue
//   14-15  palette entry 1: green, blue
//   16     the row whose get-row fails (none when not below the height)
//   17-18  how many bytes the file takes in the short-write save
//   19-    pixel bytes, row after row, top row first
#include <cstring>
#include <memory>
#include <vector>

#include "codec/wpg_format.h"
#include "common/result_codes.h"
#include "context/thread_context.h"
#include "filter/exports.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/saved_file_walk.h"
#include "kit/kit_test_hooks.h"
#include "tests/support/kit_probe.h"

namespace {

constexpr char FILE_NAME[] = "saved.wpg";
constexpr size_t PIXELS_OFFSET = 19;
constexpr int32_t PIXEL_BYTE_LIMIT = 1 << 15;
constexpr int32_t PALETTE_BLOCK_SIZE = PALETTE_BLOCK_ENTRIES + PALETTE_ENTRIES * PALETTE_ENTRY_SIZE;
constexpr int32_t REQUEST_CONVERSION = 0x1234;
constexpr int32_t PREPARED_CONVERSION = 0x600D;
constexpr int32_t GET_ROW_FAILURE = 2;  // exactly 1 is success
constexpr int32_t PREPARE_FAILURE = -3;

uint16_t ClampToWord(int32_t value)
{
    return static_cast<uint16_t>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
}

struct Image {
    int32_t bitsPerPixel, width, height, rowBytes;
    bool bottomFirst;
    int32_t prepareAnswer;
    int32_t colorCount, xResolution, yResolution;
    std::vector<uint8_t> palette;  // blue, green, red, reserved; 256 entries
    std::vector<uint8_t> pixels;   // rows of rowBytes, top row first
    bool shortWrites;  // the last save: writes fall short, or a get-row fails
    int32_t failingRow;
    int64_t writeBudget;

    const uint8_t* TopRow(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
};

Image ReadImage(const FuzzInput& input)
{
    Image image{};
    const uint8_t flags = input.Byte(0);
    image.bitsPerPixel = (flags & 3) == 0 ? 1 : (flags & 3) == 1 ? 4 : 8;
    image.bottomFirst = (flags & 4) != 0;
    image.prepareAnswer = (flags & 16) != 0 ? 2 : 1;
    image.shortWrites = (flags & 32) != 0;
    image.width = input.Word(1);
    image.rowBytes = WpgRowBytes(image.width, image.bitsPerPixel);
    image.height = input.Byte(3);
    if (image.rowBytes > 0 && image.height > PIXEL_BYTE_LIMIT / image.rowBytes) {
        image.height = PIXEL_BYTE_LIMIT / image.rowBytes;
    }
    image.colorCount = static_cast<int16_t>(input.Word(4));
    image.xResolution = static_cast<int16_t>(input.Word(6)) * 3;
    image.yResolution = static_cast<int16_t>(input.Word(8)) * 3;
    image.failingRow = input.Byte(16);
    image.writeBudget = input.Word(17);

    // Entries 0 and 1 from the input; entry 1's red is of the other kind than
    // entry 0's (zero or not), since that alone tells a 1-bit file's colours
    // apart. The rest from a small generator.
    image.palette.assign(PALETTE_ENTRIES * PALETTE_ENTRY_SIZE, 0);
    uint32_t state = 0x9E3779B9u ^ input.Byte(10);
    for (size_t i = 0; i < image.palette.size(); ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        image.palette[i] = static_cast<uint8_t>(state);
    }
    const uint8_t red0 = input.Byte(11);
    const uint8_t entries[8] = {input.Byte(13), input.Byte(12), red0, 0x99,
                                input.Byte(15), input.Byte(14), red0 != 0 ? uint8_t{0} : uint8_t{0xFF}, 0x99};
    std::memcpy(image.palette.data(), entries, sizeof entries);

    const size_t pixelBytes = static_cast<size_t>(image.rowBytes) * static_cast<size_t>(image.height);
    const size_t given = input.size > PIXELS_OFFSET ? input.size - PIXELS_OFFSET : 0;
    const bool repeat = (flags & 8) != 0 && given > 0;
    image.pixels.resize(pixelBytes);
    for (size_t i = 0; i < pixelBytes; ++i) {
        image.pixels[i] = i < given ? input.Byte(PIXELS_OFFSET + i)
                          : repeat  ? input.Byte(PIXELS_OFFSET + i % given)
                                    : 0;
    }
    return image;
}

enum class Failure { None, Prepare, Allocation, GetRow, ShortWrite };

// One save of the image, as a host that answers the callbacks from it.
struct SaveRun {
    SaveRun(const Image* image, Failure failure) : image(image), failure(failure) {}

    const Image* image;
    Failure failure;
    FuzzFiles files;
    BitmapDescription host;      // the host's image
    BitmapDescription prepared;  // what prepare hands out
    std::unique_ptr<uint8_t[]> rowBuffer;     // exactly rowBytes
    std::unique_ptr<uint8_t[]> paletteBlock;  // exactly 8 + 256 entries
    int32_t baselineBlocks = 0;
    int32_t prepareCalls = 0, getRowCalls = 0, releaseCalls = 0;
    int32_t openAtRelease = -1;
};

SaveRun* RunOf(uintptr_t passThrough)
{
    return reinterpret_cast<SaveRun*>(passThrough);
}

extern "C" int32_t STDCALL Prepare(BitmapDescription* bitmap, BitmapDescription** preparedBitmap,
                                   int32_t bitsPerPixel, int32_t* conversionValue,
                                   uint8_t** preparedRowBuffer, int32_t one, uintptr_t passThrough1,
                                   uintptr_t passThrough2, uint8_t** paletteBlock)
{
    SaveRun* run = RunOf(passThrough1);
    FUZZ_CHECK(passThrough2 == ~passThrough1, "prepare: second pass-through value");
    FUZZ_CHECK(bitmap == &run->host, "prepare: not the host's bitmap");
    FUZZ_CHECK_EQ(bitsPerPixel, run->image->bitsPerPixel, "prepare: depth");
    FUZZ_CHECK_EQ(one, 1, "prepare: sixth argument");
    FUZZ_CHECK_EQ(*conversionValue, REQUEST_CONVERSION, "prepare: conversion value");
    FUZZ_CHECK(*preparedBitmap == nullptr && *preparedRowBuffer == nullptr && *paletteBlock == nullptr,
               "prepare: the variables it fills are not null");
    ++run->prepareCalls;
    *preparedBitmap = &run->prepared;
    *preparedRowBuffer = run->rowBuffer.get();
    *paletteBlock = run->paletteBlock.get();
    *conversionValue = PREPARED_CONVERSION;
    return run->failure == Failure::Prepare ? PREPARE_FAILURE : run->image->prepareAnswer;
}

extern "C" int32_t STDCALL GetRow(BitmapDescription* bitmap, BitmapDescription* preparedBitmap,
                                  uint8_t* preparedRowBuffer, int32_t rowIndex, int32_t one,
                                  int32_t conversionValue, uintptr_t passThrough1,
                                  uintptr_t passThrough2, uint8_t* paletteBlock)
{
    SaveRun* run = RunOf(passThrough1);
    const Image& image = *run->image;
    FUZZ_CHECK(passThrough2 == ~passThrough1, "get-row: second pass-through value");
    FUZZ_CHECK(bitmap == &run->host && preparedBitmap == &run->prepared, "get-row: bitmaps");
    FUZZ_CHECK(preparedRowBuffer == run->rowBuffer.get(), "get-row: not prepare's row buffer");
    FUZZ_CHECK(paletteBlock == run->paletteBlock.get(), "get-row: not prepare's palette block");
    FUZZ_CHECK_EQ(one, 1, "get-row: fifth argument");
    FUZZ_CHECK_EQ(conversionValue, PREPARED_CONVERSION, "get-row: conversion value");
    FUZZ_CHECK(run->releaseCalls == 0, "get-row after release");
    const int32_t n = run->getRowCalls++;
    FUZZ_CHECK(n < image.height, "get-row asked for more rows than the host bitmap has");
    FUZZ_CHECK_EQ(rowIndex, image.bottomFirst ? image.height - 1 - n : n, "get-row: row order");
    const int32_t top = image.bottomFirst ? image.height - 1 - rowIndex : rowIndex;
    if (image.rowBytes > 0) {
        std::memcpy(preparedRowBuffer, image.TopRow(top), static_cast<size_t>(image.rowBytes));
    }
    return run->failure == Failure::GetRow && n == image.failingRow ? GET_ROW_FAILURE : RC_OK;
}

extern "C" int32_t STDCALL Release(BitmapDescription* bitmap, BitmapDescription** preparedBitmap,
                                   int32_t* conversionValue, uint8_t** preparedRowBuffer,
                                   uint8_t** paletteBlock)
{
    // Release has no pass-through value: the host keeps its run in bytes of
    // its bitmap description that are the host's own.
    SaveRun* run = nullptr;
    std::memcpy(&run, bitmap->reserved0, sizeof run);
    FUZZ_CHECK(bitmap == &run->host, "release: not the host's bitmap");
    FUZZ_CHECK(*preparedBitmap == &run->prepared, "release: not prepare's bitmap");
    FUZZ_CHECK_EQ(run->prepareCalls, 1, "release without prepare");
    FUZZ_CHECK_EQ(run->releaseCalls, 0, "release called twice");
    FUZZ_CHECK(*preparedRowBuffer == run->rowBuffer.get() && *paletteBlock == run->paletteBlock.get(),
               "release: not what prepare handed out");
    FUZZ_CHECK_EQ(*conversionValue, PREPARED_CONVERSION, "release: conversion value");
    // Free, release, close: the output buffer is gone, the file still open.
    FUZZ_CHECK_EQ(LiveBlocks(), run->baselineBlocks, "release before the output buffer was freed");
    run->openAtRelease = run->files.OpenHandles();
    ++run->releaseCalls;
    return 0;
}

// Saves the image with the given failure; the result.
int32_t Save(SaveRun* run)
{
    const Image& image = *run->image;
    std::memset(&run->host, 0xA5, sizeof run->host);
    run->host.width = image.width;
    run->host.height = image.height;
    run->host.bitsPerPixel = 24;
    run->host.rowOrder = image.bottomFirst ? ROW_ORDER_BOTTOM_FIRST : ROW_ORDER_TOP_FIRST;
    std::memcpy(run->host.reserved0, &run, sizeof run);
    run->prepared = run->host;
    run->prepared.bitsPerPixel = image.bitsPerPixel;
    run->prepared.colorCount = image.colorCount;
    run->prepared.xResolution = image.xResolution;
    run->prepared.yResolution = image.yResolution;
    run->rowBuffer.reset(new uint8_t[static_cast<size_t>(image.rowBytes)]);
    run->paletteBlock.reset(new uint8_t[PALETTE_BLOCK_SIZE]);
    std::memset(run->paletteBlock.get(), 0xEE, PALETTE_BLOCK_ENTRIES);
    std::memcpy(run->paletteBlock.get() + PALETTE_BLOCK_ENTRIES, image.palette.data(), image.palette.size());
    if (run->failure == Failure::ShortWrite) {
        run->files.writeBudget = image.writeBudget;
    }
    const ThreadContext snapshot = run->files.Snapshot();

    SaveRequest request;
    std::memset(&request, 0xEE, sizeof request);
    request.fileName = FILE_NAME;
    request.bitmap = &run->host;
    request.bitsPerPixel = image.bitsPerPixel;
    request.conversionValue = REQUEST_CONVERSION;
    request.passThrough1 = reinterpret_cast<uintptr_t>(run);
    request.passThrough2 = ~request.passThrough1;
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    request.settings = &snapshot;
    const BitmapDescription hostBefore = run->host, preparedBefore = run->prepared;

    run->baselineBlocks = LiveBlocks();
    KitTestFailAllocations(run->failure == Failure::Allocation ? 1 : 0, 1);
    const int32_t result = fltSave(&request);
    KitTestFailAllocations(0, 0);

    FUZZ_CHECK_EQ(LiveBlocks(), run->baselineBlocks, "kit blocks left behind by save");
    FUZZ_CHECK_EQ(run->prepareCalls, 1, "prepare calls");
    FUZZ_CHECK_EQ(run->releaseCalls, 1, "release calls");
    FUZZ_CHECK_EQ(run->files.OpenHandles(), 0, "save left its file open");
    FUZZ_CHECK_EQ(run->files.closes, run->files.opens, "opens and closes");
    FUZZ_CHECK(std::memcmp(&run->host, &hostBefore, sizeof hostBefore) == 0 &&
                   std::memcmp(&run->prepared, &preparedBefore, sizeof preparedBefore) == 0,
               "save wrote into a bitmap description");
    FUZZ_CHECK_EQ(request.conversionValue, REQUEST_CONVERSION, "save wrote into its request");
    const bool opened = run->failure != Failure::Prepare;
    FUZZ_CHECK_EQ(run->files.opens, opened ? 1 : 0, "save's opens");
    const bool openedAndBuffered = opened && run->failure != Failure::Allocation;
    FUZZ_CHECK_EQ(run->openAtRelease, openedAndBuffered ? 1 : 0, "the file at release");
    return result;
}

// The rows a load delivers, one after the other.
struct LoadedRows {
    std::vector<uint8_t> bytes;
    int32_t rowBytes;
};

extern "C" int32_t STDCALL KeepRow(uintptr_t user, BitmapDescription*, uint8_t* row, int32_t,
                                   int32_t, int32_t, uintptr_t)
{
    auto* loaded = reinterpret_cast<LoadedRows*>(user);
    loaded->bytes.insert(loaded->bytes.end(), row, row + loaded->rowBytes);
    return RC_OK;
}

bool IsColor(const uint8_t* entry, uint8_t level)
{
    return entry[0] == level && entry[1] == level && entry[2] == level;
}

// Loads the saved file back and compares it with the image.
void LoadBack(const Image& image, const std::vector<uint8_t>& saved)
{
    FuzzFiles files;
    files.files[FILE_NAME] = saved;
    const ThreadContext snapshot = files.Snapshot();

    FileDescription description{};
    DescribeRequest describe{};
    describe.fileHandle = files.Open(FILE_NAME);
    describe.description = &description;
    describe.settings = &snapshot;
    FUZZ_CHECK_EQ(fltInfo(&describe), RC_OK, "describe of a saved file");
    files.Close(describe.fileHandle);
    FUZZ_CHECK(description.width == image.width && description.height == image.height &&
                   description.bitsPerPixel == image.bitsPerPixel &&
                   description.xResolution == ClampToWord(image.xResolution) &&
                   description.yResolution == ClampToWord(image.yResolution),
               "a saved file describes with other fields");

    LoadedRows loaded{{}, image.rowBytes};
    std::unique_ptr<uint8_t[]> table(new uint8_t[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE]());
    BitmapDescription bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.bitsPerPixel;
    bitmap.palette = table.get();
    LoadRequest request{};
    request.fileName = FILE_NAME;
    request.bitmap = &bitmap;
    request.rowCallback = KeepRow;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&loaded);
    request.readBufferSize = 4096;
    request.settings = &snapshot;
    FUZZ_CHECK_EQ(fltLoad(&request), RC_OK, "load of a saved file");
    FUZZ_CHECK_EQ(loaded.bytes.size(), image.pixels.size(), "rows loaded back");

    if (image.bitsPerPixel != 1) {
        FUZZ_CHECK(loaded.bytes == image.pixels, "rows loaded back differ from those saved");
        const int32_t colors = image.bitsPerPixel == 8 ? PALETTE_ENTRIES
                               : image.colorCount < 0  ? 0
                               : image.colorCount > PALETTE_ENTRIES ? PALETTE_ENTRIES
                                                                     : image.colorCount;
        FUZZ_CHECK_EQ(bitmap.colorCount, colors, "colorCount loaded back");
        for (int32_t i = 0; i < colors; ++i) {
            const uint8_t* saved = &image.palette[static_cast<size_t>(4 * i)];
            const uint8_t* back = table.get() + 4 * i;
            FUZZ_CHECK(back[0] == saved[0] && back[1] == saved[1] && back[2] == saved[2] && back[3] == 0,
                       "palette entry loaded back differs from the one saved");
        }
        return;
    }
    // 1 bit per pixel: a pixel is white when its palette entry's red is not 0.
    FUZZ_CHECK_EQ(bitmap.colorCount, 2, "colorCount of a 1-bit file");
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* original = image.TopRow(y);
        const uint8_t* back = loaded.bytes.data() + static_cast<size_t>(y) * image.rowBytes;
        for (int32_t x = 0; x < image.width; ++x) {
            const int shift = 7 - x % 8;
            const int originalBit = (original[x / 8] >> shift) & 1;
            const int backBit = (back[x / 8] >> shift) & 1;
            const bool wasWhite = image.palette[static_cast<size_t>(4 * originalBit + 2)] != 0;
            const uint8_t* entry = table.get() + 4 * backBit;
            FUZZ_CHECK(IsColor(entry, 255) || IsColor(entry, 0),
                       "a 1-bit file loads with a colour that is neither black nor white");
            FUZZ_CHECK(IsColor(entry, 255) == wasWhite, "a 1-bit pixel changed colour");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The calling thread's context is made on its first call and lives on.
    ResolveThreadContext();
    const FuzzInput input{data, size};
    const Image image = ReadImage(input);

    SaveRun saved(&image, Failure::None);
    FUZZ_CHECK_EQ(Save(&saved), RC_OK, "save of an image");
    FUZZ_CHECK_EQ(saved.getRowCalls, image.height, "get-row calls");
    const std::vector<uint8_t>& file = saved.files.files[FILE_NAME];
    const SavedFields fields = {static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height),
                                static_cast<uint16_t>(image.bitsPerPixel), ClampToWord(image.xResolution),
                                ClampToWord(image.yResolution)};
    if (const char* fault = WalkSavedFile(file, fields, image.rowBytes)) {
        FUZZ_CHECK(false, fault);
    }
    LoadBack(image, file);

    SaveRun prepareFails(&image, Failure::Prepare);
    FUZZ_CHECK_EQ(Save(&prepareFails), PREPARE_FAILURE, "save with prepare failing");
    FUZZ_CHECK_EQ(prepareFails.getRowCalls, 0, "get-row after prepare failed");

    SaveRun noMemory(&image, Failure::Allocation);
    FUZZ_CHECK_EQ(Save(&noMemory), RC_NO_MEMORY, "save without an output buffer");
    FUZZ_CHECK_EQ(noMemory.getRowCalls, 0, "get-row without an output buffer");

    if (image.shortWrites) {
        // Every byte must reach the file, the end record and the length
        // (4 bytes written again over P + 2) included, or the save fails.
        SaveRun shortWrite(&image, Failure::ShortWrite);
        const int64_t needed = static_cast<int64_t>(file.size()) + 4;
        FUZZ_CHECK_EQ(Save(&shortWrite), image.writeBudget >= needed ? RC_OK : RC_WRITE_FAILED,
                      "save into a file that takes fewer bytes");
    } else if (image.failingRow < image.height) {
        SaveRun getRowFails(&image, Failure::GetRow);
        FUZZ_CHECK_EQ(Save(&getRowFails), GET_ROW_FAILURE, "save with get-row failing");
        FUZZ_CHECK_EQ(getRowFails.getRowCalls, image.failingRow + 1, "get-row calls after one failed");
    }
    return 0;
}
