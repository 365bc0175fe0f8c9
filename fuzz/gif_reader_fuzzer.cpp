// GIF reader fuzzer: the input is a GIF file, its first image decoded
// whole twice (whole_image.h).
#include "formats/gif_reader.h"
#include "fuzz/whole_image.h"

using namespace wpghost;

namespace {

bool Read(const std::vector<uint8_t>& file, Image* image, std::string* error)
{
    int32_t frames = 0;
    bool ok = ReadGif(file, image, &frames, error);
    whole_fuzz::Require(!ok || frames >= 1);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The screen's width and height at bytes 6 to 9.
    if (size >= 10 && static_cast<uint64_t>(data[6] | data[7] << 8u) * (data[8] | data[9] << 8u) > whole_fuzz::PIXEL_BUDGET) {
        return 0;
    }
    whole_fuzz::Check(data, size, Read);
    return 0;
}
