#include "host/palette_mapping.h"

#include <algorithm>
#include <climits>

namespace {

int32_t Clamp255(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Floyd-Steinberg on rows scanned in alternating directions. error holds,
// per pixel of this row and the next, the error carried there times 16.
// pick(values, chosen) maps the corrected channel values to an index and
// writes the chosen colour's values back.
template <int Channels, typename Pick>
void Diffuse(const Image& image, std::vector<uint8_t>* out, Pick pick)
{
    const int32_t width = image.width;
    std::vector<int32_t> current((static_cast<size_t>(width) + 2) * Channels, 0);
    std::vector<int32_t> next(current.size(), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        const bool forward = y % 2 == 0;
        const int32_t step = forward ? 1 : -1;
        std::fill(next.begin(), next.end(), 0);
        for (int32_t n = 0; n < width; ++n) {
            const int32_t x = forward ? n : width - 1 - n;
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            Rgb c = PixelColor(image, i);
            int32_t source[3] = {c.red, c.green, c.blue};
            if (Channels == 1) {
                source[0] = Luminance(c);
            }
            int32_t value[Channels];
            const size_t at = static_cast<size_t>(x + 1) * Channels;
            for (int32_t k = 0; k < Channels; ++k) {
                value[k] = Clamp255(source[k] + current[at + k] / 16);
            }
            int32_t chosen[Channels];
            (*out)[i] = pick(value, chosen);
            for (int32_t k = 0; k < Channels; ++k) {
                int32_t e = value[k] - chosen[k];
                const size_t ahead = static_cast<size_t>(x + 1 + step) * Channels + k;
                const size_t behind = static_cast<size_t>(x + 1 - step) * Channels + k;
                current[ahead] += 7 * e;
                next[behind] += 3 * e;
                next[at + k] += 5 * e;
                next[ahead] += e;
            }
        }
        current.swap(next);
    }
}

}  // namespace

uint8_t NearestEntry(const std::vector<Rgb>& palette, int32_t r, int32_t g, int32_t b)
{
    int32_t best = INT32_MAX;
    uint8_t index = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        int32_t d = ColorDistance(r, g, b, palette[i]);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
            if (d == 0) {
                break;
            }
        }
    }
    return index;
}

uint8_t NearestCache::Find(Rgb c)
{
    uint32_t key = PackRgb(c);
    auto found = found_.find(key);
    if (found != found_.end()) {
        return found->second;
    }
    uint8_t index = NearestEntry(palette_, c.red, c.green, c.blue);
    found_.emplace(key, index);
    return index;
}

std::vector<uint8_t> MapToPalette(const Image& image, const std::vector<Rgb>& palette, bool dither)
{
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> indices(count);
    NearestCache cache(palette);
    if (!dither) {
        for (size_t i = 0; i < count; ++i) {
            indices[i] = cache.Find(PixelColor(image, i));
        }
        return indices;
    }
    Diffuse<3>(image, &indices, [&](const int32_t* value, int32_t* chosen) {
        uint8_t index = cache.Find(Rgb{static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                                       static_cast<uint8_t>(value[2])});
        chosen[0] = palette[index].red;
        chosen[1] = palette[index].green;
        chosen[2] = palette[index].blue;
        return index;
    });
    return indices;
}

std::vector<uint8_t> MapToBlackWhite(const Image& image, bool dither)
{
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> indices(count);
    if (!dither) {
        for (size_t i = 0; i < count; ++i) {
            indices[i] = Luminance(PixelColor(image, i)) >= 128 ? 1 : 0;
        }
        return indices;
    }
    Diffuse<1>(image, &indices, [](const int32_t* value, int32_t* chosen) {
        uint8_t white = value[0] >= 128 ? 1 : 0;
        chosen[0] = white ? 255 : 0;
        return white;
    });
    return indices;
}
