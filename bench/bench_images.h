// The benchmarks' images, in four kinds, as rows of file bytes (the packed
// pixels a WPG row decodes to):
//
//   photo8    8 bits per pixel: a smooth 2-D field plus mild noise, 256 levels;
//             the coded rows average about 5.4 pixel bytes per code
//   document1 1 bit per pixel: a white page with lines of black strokes,
//             about 13.6 pixel bytes per code
//   photo4    4 bits per pixel: the photo8 field at 16 levels, about 5.4
//   noise8    8 bits per pixel: uniform random bytes, nearly all literal runs
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ImageKind { Photo8, Document1, Photo4, Noise8 };

constexpr ImageKind IMAGE_KINDS[] = {ImageKind::Photo8, ImageKind::Document1, ImageKind::Photo4,
                                     ImageKind::Noise8};

struct BenchImage {
    ImageKind kind;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t rowBytes;
    std::vector<uint8_t> rows;  // height rows of rowBytes bytes, top row first

    const uint8_t* Row(int32_t y) const { return rows.data() + static_cast<size_t>(y) * rowBytes; }
};

const char* KindName(ImageKind kind);
int32_t KindDepth(ImageKind kind);

// The size the timed runs use: 8000 x 8000, the document 20000 x 20000.
void FullSize(ImageKind kind, int32_t* width, int32_t* height);

// An image of the kind; the same arguments give the same bytes.
BenchImage MakeImage(ImageKind kind, int32_t width, int32_t height, uint32_t variant);
