// Shared by the fuzz targets of the readers that decode a file whole (TGA,
// GIF, JPEG): a decode either gives an image of the size it declares, with
// a pixel buffer of exactly that size and, for palette indices, a palette
// of 1 to 256 colours that every index names, or fails with a message; a
// second decode of the same bytes gives the same image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/image.h"

namespace whole_fuzz {

// The largest image a target decodes, in pixels; larger ones are skipped.
constexpr uint64_t PIXEL_BUDGET = uint64_t{1} << 22;

inline void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

using ReadFunction = bool (*)(const std::vector<uint8_t>& file, wpghost::Image* image, std::string* error);

// False when the decode refused the file.
inline bool Check(const uint8_t* data, size_t size, ReadFunction read)
{
    const std::vector<uint8_t> file(data, data + size);
    wpghost::Image first, second;
    std::string error, again;
    bool ok = false;
    try {
        ok = read(file, &first, &error);
    } catch (const std::bad_alloc&) {
        Require(first.width > 0 && first.height > 0);  // the size was known before the allocation
        return true;
    }
    if (!ok) {
        Require(!error.empty());
        return false;
    }
    Require(first.width > 0 && first.height > 0 && first.width <= 65535 && first.height <= 65535);
    const size_t pixels = static_cast<size_t>(first.width) * static_cast<size_t>(first.height);
    if (first.kind == wpghost::PixelKind::Rgb) {
        Require(first.pixels.size() == 3 * pixels);
    } else {
        Require(first.pixels.size() == pixels);
        Require(!first.palette.empty() && first.palette.size() <= 256);
        for (uint8_t index : first.pixels) {
            Require(index < first.palette.size());
        }
    }
    Require(read(file, &second, &again));
    Require(second.width == first.width && second.height == first.height && second.kind == first.kind);
    Require(second.pixels == first.pixels && second.palette == first.palette);
    return true;
}

}  // namespace whole_fuzz
