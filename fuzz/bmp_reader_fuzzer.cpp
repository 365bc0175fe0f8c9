// BMP reader fuzzer: the input is a BMP file, opened with OpenBmp and read
// row by row twice (reader_rows.h).
#include "fuzz/reader_rows.h"
#include "formats/bmp_reader.h"
#include "formats/byte_input.h"

using namespace wpghost;

namespace {

// Gives ReadBmpRow the untyped signature CheckRows calls, so the pointer handed to CheckRows must
// be a BmpReader.
bool ReadRow(void* reader, int32_t row, uint8_t* pixels)
{
    return ReadBmpRow(static_cast<BmpReader*>(reader), row, pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteInput input;
    MemoryByteInput(&input, data, size);
    BmpReader reader;
    if (!OpenBmp(&reader, &input)) {
        // A refusal must come with a reason.
        reader_fuzz::Require(!reader.error.empty());
        return 0;
    }
    const bool rle = reader.compression == 1 || reader.compression == 2;
    // Only files with compression 1 or 2 are skipped for their size. The factors are widened first
    // so that the product is not computed in 32 bits.
    if (rle && static_cast<uint64_t>(reader.width) * static_cast<uint64_t>(reader.height) >
                   reader_fuzz::WHOLE_PIXEL_BUDGET) {
        return 0;
    }
    std::vector<Rgb> palette = BmpPalette(reader);
    reader_fuzz::CheckRows(&reader, ReadRow, &reader.error, reader.width, reader.height, BmpRowFormat(reader),
                           static_cast<int32_t>(palette.size()));
    return 0;
}
