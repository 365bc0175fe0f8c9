#include "bench/bench_images.h"

namespace {

uint32_t Next(uint32_t* state)
{
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

}  // namespace

const char* KindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Flat: return "flat";
    case ImageKind::Noise: return "noise";
    case ImageKind::Mixed: return "mixed";
    }
    return "?";
}

std::vector<uint8_t> MakeRows(ImageKind kind, int32_t rowBytes, int32_t rows, uint32_t variant)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * static_cast<size_t>(rows));
    uint32_t state = variant * 2654435761u + 1;
    size_t i = 0;
    switch (kind) {
    case ImageKind::Flat:
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < rowBytes; ++x) bytes[i++] = static_cast<uint8_t>(y * 7 + 3);
        }
        break;
    case ImageKind::Noise:
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(Next(&state) >> 24);
        break;
    case ImageKind::Mixed:
        while (i < bytes.size()) {
            uint32_t r = Next(&state);
            size_t length = 1 + (r >> 8) % 300;
            bool run = (r & 1) != 0;
            uint8_t value = static_cast<uint8_t>(r >> 24);
            for (size_t n = 0; n < length && i < bytes.size(); ++n) {
                bytes[i++] = run ? value : static_cast<uint8_t>(Next(&state) >> 24);
            }
        }
        break;
    }
    return bytes;
}
