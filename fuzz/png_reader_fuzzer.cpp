// PNG reader fuzzer: the input is a PNG file, opened with OpenPng and read
// row by row twice (reader_rows.h).
#include "fuzz/reader_rows.h"
#include "formats/byte_input.h"
#include "formats/png_reader.h"

using namespace wpghost;

namespace {

bool ReadRow(void* reader, int32_t row, uint8_t* pixels)
{
    return ReadPngRow(static_cast<PngReader*>(reader), row, pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteInput input;
    MemoryByteInput(&input, data, size);
    PngReader reader;
    if (!OpenPng(&reader, &input)) {
        reader_fuzz::Require(!reader.error.empty());
        return 0;
    }
    if (reader.interlaced && uint64_t{reader.width} * reader.height > reader_fuzz::WHOLE_PIXEL_BUDGET) {
        return 0;
    }
    std::vector<Rgb> palette = PngPalette(reader);
    reader_fuzz::CheckRows(&reader, ReadRow, &reader.error, static_cast<int32_t>(reader.width),
                           static_cast<int32_t>(reader.height), PngRowFormat(reader),
                           static_cast<int32_t>(palette.size()));
    return 0;
}
