// TGA reader fuzzer: the input is a TGA file, decoded whole twice
// (whole_image.h).
#include "formats/tga_reader.h"
#include "fuzz/whole_image.h"

using namespace wpghost;

namespace {

bool Read(const std::vector<uint8_t>& file, Image* image, std::string* error)
{
    return ReadTga(file, image, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Width and height at bytes 12 to 15.
    if (size >= 16 && static_cast<uint64_t>(data[12] | data[13] << 8u) * (data[14] | data[15] << 8u) > whole_fuzz::PIXEL_BUDGET) {
        return 0;
    }
    whole_fuzz::Check(data, size, Read);
    return 0;
}
