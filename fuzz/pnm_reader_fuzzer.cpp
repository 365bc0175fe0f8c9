// PNM reader fuzzer: the input is a PBM, PGM, PPM or PAM file, opened with
// OpenPnm and read row by row twice (reader_rows.h).
#include "fuzz/reader_rows.h"
#include "formats/byte_input.h"
#include "formats/pnm_reader.h"

using namespace wpghost;

namespace {

bool ReadRow(void* reader, int32_t row, uint8_t* pixels)
{
    return ReadPnmRow(static_cast<PnmReader*>(reader), row, pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteInput input;
    MemoryByteInput(&input, data, size);
    PnmReader reader;
    if (!OpenPnm(&reader, &input)) {
        reader_fuzz::Require(!reader.error.empty());
        return 0;
    }
    std::vector<Rgb> palette = PnmPalette(reader);
    reader_fuzz::CheckRows(&reader, ReadRow, &reader.error, static_cast<int32_t>(reader.width),
                           static_cast<int32_t>(reader.height), PnmRowFormat(reader),
                           static_cast<int32_t>(palette.size()));
    return 0;
}
