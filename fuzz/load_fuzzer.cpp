// Load fuzzer: the input is a WPG file. It is described with fltInfo and then
// loaded with fltLoad under several host requests: read buffers of 1 byte, a
// few bytes and the default; fills that deliver less than asked; host bitmaps
// narrower and wider than the file; allocations that fail. Every call must
// return a code it may return, close the file it opened, give back every kit
// block, and leave the host's records alone outside the fields it fills. The
// row callback reads every byte of every row, so AddressSanitizer sees the
// row buffer hold rowBytes bytes, and every request must deliver the same
// rows.
#include <array>
#include <cstring>
#include <memory>

#include "codec/wpg_format.h"
#include "common/result_codes.h"
#include "context/thread_context.h"
#include "filter/exports.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "kit/kit_test_hooks.h"
#include "tests/support/kit_probe.h"

namespace {

constexpr char FILE_NAME[] = "input.wpg";

// The row callback stops a load with this result once the rows delivered
// reach ROW_BYTE_BUDGET bytes: a 65535 x 65535 file of row repeats is a few
// hundred bytes long, and delivering all of it is no fault, only slow.
constexpr int32_t STOP_RESULT = 87;
constexpr uint64_t ROW_BYTE_BUDGET = 1u << 18;

constexpr uintptr_t ROW_CALLBACK_ARG = 0xA7A7A7A7u;
constexpr uint8_t BITMAP_FILL = 0xA5;   // every byte of the host's bitmap description
constexpr uint8_t PALETTE_FILL = 0xCC;  // every byte of the host's palette table
constexpr uint8_t DESCRIPTION_FILL = 0x5A;

// What describe made of the file.
struct Described {
    bool ok;
    int32_t width, height, bitsPerPixel, xResolution, yResolution;
};

Described Describe(FuzzFiles* files, const ThreadContext& snapshot)
{
    FileDescription description;
    std::memset(&description, DESCRIPTION_FILL, sizeof description);
    FileDescription untouched = description;
    DescribeRequest request;
    std::memset(&request, 0xEE, sizeof request);
    request.fileHandle = files->Open(FILE_NAME);
    request.description = &description;
    request.settings = &snapshot;
    // The host may leave its handle anywhere: describe reads from the start.
    files->SeekTo(request.fileHandle, static_cast<int64_t>(files->files[FILE_NAME].size() / 2));

    int32_t result = fltInfo(&request);
    FUZZ_CHECK(result == RC_OK || result == RC_BAD_FORMAT, "describe returned another code");
    FUZZ_CHECK(files->IsOpen(request.fileHandle), "describe closed the host's file");
    FUZZ_CHECK_EQ(files->opens, 0, "describe opened a file");
    files->Close(request.fileHandle);

    if (result != RC_OK) {
        FUZZ_CHECK(std::memcmp(&description, &untouched, sizeof description) == 0,
                   "describe changed the description of a file it refused");
        return {false, 0, 0, 0, 0, 0};
    }
    FUZZ_CHECK_EQ(description.formatCode, FORMAT_CODE_WPG, "format code");
    FUZZ_CHECK(std::memcmp(description.compressionName, COMPRESSION_NAME, sizeof COMPRESSION_NAME) == 0,
               "compression name");
    for (int32_t field : {description.width, description.height, description.bitsPerPixel,
                          description.xResolution, description.yResolution}) {
        FUZZ_CHECK(field >= 0 && field <= 0xFFFF, "a described field is not a file word");
    }
    uint64_t stride = (static_cast<uint64_t>(description.width) * description.bitsPerPixel + 31) / 32 * 4;
    uint64_t size = stride * static_cast<uint64_t>(description.height);
    FUZZ_CHECK_EQ(description.sizeInBytes, size <= INT32_MAX ? size : SIZE_TOO_LARGE, "sizeInBytes");
    // Bytes outside the fields describe fills stay the host's.
    FileDescription filled = untouched;
    filled.formatCode = description.formatCode;
    filled.width = description.width;
    filled.height = description.height;
    filled.bitsPerPixel = description.bitsPerPixel;
    filled.sizeInBytes = description.sizeInBytes;
    std::memcpy(filled.compressionName, COMPRESSION_NAME, sizeof COMPRESSION_NAME);
    filled.xResolution = description.xResolution;
    filled.yResolution = description.yResolution;
    FUZZ_CHECK(std::memcmp(&description, &filled, sizeof description) == 0,
               "describe wrote outside its fields");
    return {true, description.width, description.height, description.bitsPerPixel,
            description.xResolution, description.yResolution};
}

// Host bitmap sizes, relative to the file's.
enum class HostSize { File, FilePlusOne, Zero, One, Widest, Negative };

int32_t HostValue(HostSize size, int32_t file)
{
    switch (size) {
    case HostSize::File: return file;
    case HostSize::FilePlusOne: return file + 1;
    case HostSize::Zero: return 0;
    case HostSize::One: return 1;
    case HostSize::Widest: return 0xFFFF;
    case HostSize::Negative: return -5;
    }
    return file;
}

struct LoadVariant {
    uint32_t readBufferSize;  // 0: the module's default
    HostSize hostWidth;
    HostSize hostHeight;
    int32_t bitsPerPixel;     // the depth the host asks for
    int32_t colorOrder;
    int32_t failAllocation;   // the nth allocation of the load fails; 0: none
    uint32_t maxReadBytes;  // bytes a fill delivers at most (FuzzFiles)
};

// What one load delivered, as the row callback saw it.
struct Delivery {
    const LoadRequest* request;
    int32_t rowBytes;
    int32_t hostHeight;
    int32_t rows = 0;
    const uint8_t* rowBuffer = nullptr;
    uint64_t bytes = 0;
    uint32_t digest = 0;  // over every row byte (Digest)
};

// Mixes a row's bytes into a digest, four at a time.
uint32_t Digest(uint32_t digest, const uint8_t* bytes, int32_t count)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        digest = (digest ^ word) * 0x9E3779B1u + 1;
    }
    for (; i < count; ++i) {
        digest = (digest ^ bytes[i]) * 0x9E3779B1u + 1;
    }
    return digest;
}

extern "C" int32_t STDCALL TakeRow(uintptr_t user, BitmapDescription* bitmap, uint8_t* row,
                                   int32_t flags, int32_t index, int32_t one, uintptr_t arg)
{
    auto* delivery = reinterpret_cast<Delivery*>(user);
    FUZZ_CHECK(bitmap == delivery->request->bitmap, "row callback: not the host's bitmap");
    FUZZ_CHECK(arg == ROW_CALLBACK_ARG, "row callback: not the host's argument");
    FUZZ_CHECK_EQ(one, 1, "row callback: sixth argument");
    FUZZ_CHECK_EQ(index, delivery->rows, "row callback: row index");
    FUZZ_CHECK(delivery->rowBytes >= 0, "a row of a depth that load refuses");
    int32_t expectedFlags = ROW_FLAGS_ALWAYS | (index == 0 ? ROW_FLAG_FIRST : 0) |
                            (index == delivery->hostHeight - 1 ? ROW_FLAG_LAST : 0);
    FUZZ_CHECK_EQ(flags, expectedFlags, "row flags");
    FUZZ_CHECK(row != nullptr, "row callback: no row");
    FUZZ_CHECK(delivery->rows == 0 || row == delivery->rowBuffer, "rows came in different buffers");
    delivery->rowBuffer = row;
    delivery->digest = Digest(delivery->digest, row, delivery->rowBytes);
    ++delivery->rows;
    delivery->bytes += static_cast<uint64_t>(delivery->rowBytes);
    return delivery->bytes >= ROW_BYTE_BUDGET ? STOP_RESULT : RC_OK;
}

bool DepthRequestable(int32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

struct Outcome {
    int32_t result;
    bool filled;  // the bitmap description's fields were set
    int32_t rows;
    uint32_t digest;
};

// The palette installed for the file's depth: a 1-bit file is black and
// white in either order; others have at most 256 entries, reserved bytes 0.
void CheckPalette(const BitmapDescription& bitmap, const uint8_t* table, int32_t fileDepth)
{
    if (fileDepth == 1) {
        FUZZ_CHECK_EQ(bitmap.colorCount, 2, "colorCount of a 1-bit file");
        static constexpr uint8_t whiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        static constexpr uint8_t blackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        FUZZ_CHECK(std::memcmp(table, whiteBlack, 8) == 0 || std::memcmp(table, blackWhite, 8) == 0,
                   "a 1-bit file's palette is not black and white");
    } else {
        FUZZ_CHECK(bitmap.colorCount >= 0 && bitmap.colorCount <= PALETTE_ENTRIES, "colorCount");
    }
    const int32_t used = bitmap.colorCount * PALETTE_ENTRY_SIZE;
    for (int32_t i = 0; i < PALETTE_ENTRIES * PALETTE_ENTRY_SIZE; ++i) {
        if (i >= used) {
            FUZZ_CHECK_EQ(table[i], PALETTE_FILL, "palette written past colorCount");
        } else if (i % PALETTE_ENTRY_SIZE == 3) {
            FUZZ_CHECK_EQ(table[i], 0, "reserved byte of a palette entry");
        }
    }
}

Outcome LoadOnce(FuzzFiles* files, const ThreadContext& snapshot, const Described& file,
                 const LoadVariant& variant)
{
    const int32_t baseline = LiveBlocks();
    const int32_t opensBefore = files->opens, closesBefore = files->closes;
    // The palette table on the heap, exactly 256 entries long.
    std::unique_ptr<uint8_t[]> table(new uint8_t[PALETTE_ENTRIES * PALETTE_ENTRY_SIZE]);
    std::memset(table.get(), PALETTE_FILL, PALETTE_ENTRIES * PALETTE_ENTRY_SIZE);
    BitmapDescription bitmap;
    std::memset(&bitmap, BITMAP_FILL, sizeof bitmap);
    bitmap.width = HostValue(variant.hostWidth, file.width);
    bitmap.height = HostValue(variant.hostHeight, file.height);
    bitmap.bitsPerPixel = variant.bitsPerPixel;
    bitmap.colorOrder = variant.colorOrder;
    bitmap.palette = table.get();
    const BitmapDescription before = bitmap;

    LoadRequest request;
    std::memset(&request, 0xEE, sizeof request);
    Delivery delivery{&request, file.ok ? WpgRowBytes(file.width, file.bitsPerPixel) : -1, bitmap.height};
    request.fileName = FILE_NAME;
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.rowCallbackArg = ROW_CALLBACK_ARG;
    request.rowCallbackUser = reinterpret_cast<uintptr_t>(&delivery);
    request.readBufferSize = variant.readBufferSize;
    request.settings = &snapshot;

    files->maxReadBytes = variant.maxReadBytes;
    KitTestFailAllocations(variant.failAllocation, variant.failAllocation != 0 ? 1 : 0);
    const int32_t result = fltLoad(&request);
    KitTestFailAllocations(0, 0);
    files->maxReadBytes = UINT32_MAX;

    FUZZ_CHECK_EQ(LiveBlocks(), baseline, "kit blocks left behind by load");
    FUZZ_CHECK_EQ(files->OpenHandles(), 0, "load left its file open");
    FUZZ_CHECK_EQ(files->closes - closesBefore, files->opens - opensBefore, "opens and closes");
    FUZZ_CHECK(bitmap.palette == table.get(), "load replaced the host's palette pointer");

    if (!DepthRequestable(variant.bitsPerPixel)) {
        FUZZ_CHECK_EQ(result, RC_BAD_DEPTH, "load of an unsupported requested depth");
        FUZZ_CHECK_EQ(files->opens, opensBefore, "load opened a file for a depth it refuses");
        FUZZ_CHECK(std::memcmp(&bitmap, &before, sizeof bitmap) == 0, "bitmap changed on RC_BAD_DEPTH");
        return {result, false, 0, delivery.digest};
    }
    FUZZ_CHECK_EQ(files->opens - opensBefore, 1, "load opens its file once");

    const bool filled = std::memcmp(&bitmap, &before, sizeof bitmap) != 0;
    if (!filled) {
        for (int32_t i = 0; i < PALETTE_ENTRIES * PALETTE_ENTRY_SIZE; ++i) {
            FUZZ_CHECK_EQ(table[i], PALETTE_FILL, "palette written, bitmap description not");
        }
    }
    const bool loadable = file.ok && delivery.rowBytes >= 0;
    if (!loadable) {
        FUZZ_CHECK_EQ(result, RC_BAD_FORMAT, "load of a file that describe refuses, or of its depth");
        FUZZ_CHECK(!filled, "bitmap changed for a file load refuses");
        FUZZ_CHECK_EQ(delivery.rows, 0, "rows delivered from a refused file");
        return {result, false, 0, delivery.digest};
    }

    if (filled) {
        // Only the fields load fills may differ from what the host left.
        BitmapDescription expected = before;
        expected.colorCount = bitmap.colorCount;
        expected.rowOrder = ROW_ORDER_TOP_FIRST;
        expected.colorOrder = variant.colorOrder == 0 ? 0 : 1;
        expected.xResolution = file.xResolution;
        expected.yResolution = file.yResolution;
        FUZZ_CHECK(std::memcmp(&bitmap, &expected, sizeof bitmap) == 0,
                   "load set its fields wrongly, or wrote outside them");
        CheckPalette(bitmap, table.get(), file.bitsPerPixel);
    }

    switch (result) {
    case RC_OK:
        FUZZ_CHECK_EQ(delivery.rows, file.height, "rows delivered by a load that succeeded");
        break;
    case STOP_RESULT:
        FUZZ_CHECK(delivery.bytes >= ROW_BYTE_BUDGET, "the row callback's result was not passed on");
        break;
    case RC_ROW_OVERRUN:
        FUZZ_CHECK(delivery.rows <= file.height - 2, "an overrun reported in the last row");
        break;
    case RC_BAD_FORMAT:
        // Either the colour maps were cut short (nothing set yet), or the
        // coded rows ran out before the last row.
        FUZZ_CHECK(filled ? delivery.rows < file.height : delivery.rows == 0,
                   "RC_BAD_FORMAT after the header, with every row delivered");
        break;
    case RC_NO_MEMORY:
        FUZZ_CHECK(variant.failAllocation != 0, "RC_NO_MEMORY with no allocation failing");
        FUZZ_CHECK_EQ(delivery.rows, 0, "rows delivered without buffers");
        break;
    default:
        FUZZ_CHECK(false, "load returned a code it never returns");
    }
    if (result != RC_BAD_FORMAT) {
        FUZZ_CHECK(filled, "load went on without filling the bitmap description");
    }
    return {result, filled, delivery.rows, delivery.digest};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The calling thread's context is made on its first call and lives on;
    // make it first so that the block counts below see only the calls.
    ResolveThreadContext();
    const int32_t baseline = LiveBlocks();

    FuzzFiles files;
    files.files[FILE_NAME].assign(data, data + size);
    const ThreadContext snapshot = files.Snapshot();
    const Described file = Describe(&files, snapshot);

    const uint32_t smallBuffer = 2 + static_cast<uint32_t>(size % 61);
    constexpr uint32_t ALL = UINT32_MAX;
    const std::array<LoadVariant, 8> variants = {{
        // readBufferSize, host width, host height, depth asked for, colorOrder,
        // failing allocation, block read limit
        {0, HostSize::Zero, HostSize::File, 8, 0, 0, ALL},
        {1, HostSize::Widest, HostSize::One, 24, 7, 0, ALL},
        {smallBuffer, HostSize::File, HostSize::FilePlusOne, 1, 1, 0, ALL},
        {4096, HostSize::Negative, HostSize::Zero, 32, 0, 0, ALL},
        {4096, HostSize::File, HostSize::File, 8, 0, 0, 7},
        {smallBuffer, HostSize::File, HostSize::File, 4, 0, 1, ALL},
        {smallBuffer, HostSize::FilePlusOne, HostSize::File, 16, 0, 2, ALL},
        {smallBuffer, HostSize::File, HostSize::File, 2, 0, 0, ALL},
    }};
    Outcome reference{};
    for (size_t i = 0; i < variants.size(); ++i) {
        const LoadVariant& variant = variants[i];
        Outcome outcome = LoadOnce(&files, snapshot, file, variant);
        if (i == 0) {
            reference = outcome;
        } else if (variant.failAllocation != 0) {
            // Header and palette as before; then no buffer, no rows.
            FUZZ_CHECK_EQ(outcome.result, reference.filled ? RC_NO_MEMORY : RC_BAD_FORMAT,
                          "load with an allocation failing");
            FUZZ_CHECK(outcome.filled == reference.filled, "header read depends on the request");
        } else if (DepthRequestable(variant.bitsPerPixel)) {
            // Buffer sizes and host sizes change nothing in the rows.
            FUZZ_CHECK_EQ(outcome.result, reference.result, "load's result depends on the request");
            FUZZ_CHECK_EQ(outcome.rows, reference.rows, "rows delivered depend on the request");
            FUZZ_CHECK(outcome.digest == reference.digest, "row bytes depend on the request");
        }
    }
    FUZZ_CHECK_EQ(LiveBlocks(), baseline, "kit blocks left behind");
    return 0;
}
