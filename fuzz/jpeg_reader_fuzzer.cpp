// JPEG reader fuzzer: the input is a JPEG file, checked and decoded whole
// twice (whole_image.h). A file the check passes must decode: the decoder
// refusing it shows a gap in the check.
#include "formats/jpeg_check.h"
#include "formats/jpeg_reader.h"
#include "fuzz/whole_image.h"

using namespace wpghost;

namespace {

bool Read(const std::vector<uint8_t>& file, Image* image, std::string* error)
{
    return ReadJpeg(file, image, error);
}

// The frame's size, from the first SOF segment; 0 when there is none.
uint64_t FramePixels(const uint8_t* data, size_t size)
{
    for (size_t at = 2; at + 9 <= size;) {
        if (data[at] != 0xFF) return 0;
        const uint8_t marker = data[at + 1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            return static_cast<uint64_t>(data[at + 5] * 256u + data[at + 6]) * (data[at + 7] * 256u + data[at + 8]);
        }
        if (marker == 0xDA) return 0;
        at += 2 + (data[at + 2] * 256u + data[at + 3]);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (FramePixels(data, size) > whole_fuzz::PIXEL_BUDGET) {
        return 0;
    }
    std::string error;
    const bool passes = CheckJpeg(std::vector<uint8_t>(data, data + size), &error);
    whole_fuzz::Require(whole_fuzz::Check(data, size, Read) == passes);
    return 0;
}
