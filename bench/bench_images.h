// Rows for the benchmarks, in three kinds: flat (every row one value, all
// repeat runs), noise (random bytes, nearly all literal runs) and mixed
// (stretches of equal bytes and of noise, of random lengths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ImageKind { Flat, Noise, Mixed };

const char* KindName(ImageKind kind);

// rows rows of rowBytes bytes each, one after the other; the same variant gives
// the same bytes.
std::vector<uint8_t> MakeRows(ImageKind kind, int32_t rowBytes, int32_t rows, uint32_t variant);
