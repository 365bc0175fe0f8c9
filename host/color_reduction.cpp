#include "host/color_reduction.h"

#include <algorithm>

#include "host/median_cut.h"
#include "host/palette_mapping.h"

namespace {

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

size_t PixelCount(const Image& image)
{
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// The index of each pixel's colour in the sorted histogram.
std::vector<uint8_t> ExactIndices(const Image& image, const std::vector<ColorCount>& histogram)
{
    std::vector<uint8_t> indices(PixelCount(image));
    for (size_t i = 0; i < indices.size(); ++i) {
        uint32_t rgb = PackRgb(PixelColor(image, i));
        auto at = std::lower_bound(histogram.begin(), histogram.end(), rgb,
                                   [](const ColorCount& c, uint32_t v) { return c.rgb < v; });
        indices[i] = static_cast<uint8_t>(at - histogram.begin());
    }
    return indices;
}

void ReduceToBlackWhite(const Image& image, const std::vector<ColorCount>& histogram, bool dither,
                        IndexedImage* out)
{
    out->palette = {BLACK, WHITE};
    bool blackWhite = std::all_of(histogram.begin(), histogram.end(), [](const ColorCount& c) {
        return c.rgb == PackRgb(BLACK) || c.rgb == PackRgb(WHITE);
    });
    if (blackWhite) {
        out->exact = true;
        out->indices.resize(PixelCount(image));
        for (size_t i = 0; i < out->indices.size(); ++i) {
            out->indices[i] = PixelColor(image, i) == WHITE ? 1 : 0;
        }
        return;
    }
    if (histogram.size() == 2) {
        // Two colours: keep the shapes whatever the colours' brightness.
        Rgb first = UnpackRgb(histogram[0].rgb), second = UnpackRgb(histogram[1].rgb);
        uint32_t lighter = Luminance(first) > Luminance(second) ? histogram[0].rgb : histogram[1].rgb;
        out->indices.resize(PixelCount(image));
        for (size_t i = 0; i < out->indices.size(); ++i) {
            out->indices[i] = PackRgb(PixelColor(image, i)) == lighter ? 1 : 0;
        }
        return;
    }
    out->indices = MapToBlackWhite(image, dither);
}

}  // namespace

IndexedImage ReduceColors(const Image& image, int32_t depth, bool dither)
{
    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    std::vector<ColorCount> histogram = ColorHistogram(image);
    out.sourceColors = static_cast<int32_t>(histogram.size());
    if (depth == 1) {
        ReduceToBlackWhite(image, histogram, dither, &out);
        return out;
    }
    const size_t maxColors = size_t{1} << depth;
    if (histogram.size() <= maxColors) {
        out.exact = true;
        for (const ColorCount& c : histogram) {
            out.palette.push_back(UnpackRgb(c.rgb));
        }
        out.indices = ExactIndices(image, histogram);
    } else {
        out.palette = MedianCutPalette(histogram, static_cast<int32_t>(maxColors));
        out.indices = MapToPalette(image, out.palette, dither);
    }
    if (out.palette.empty()) {
        out.palette.push_back(BLACK);  // an image without pixels
    }
    return out;
}
