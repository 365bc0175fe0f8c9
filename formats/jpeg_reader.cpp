/*
 * Turns the bytes of a JPEG file into an Image of grey indices or RGB. CheckJpeg has to pass
 * before stb_image sees the bytes; then the size is read, the pixels decoded and each one copied
 * over. Damage is reported through error with false, while pixels that do not fit in memory end in
 * std::bad_alloc.
 */
#include "formats/jpeg_reader.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include <stb_image.h>

#include "formats/jpeg_check.h"

using namespace wpghost;

namespace {

uint8_t OverWhite(uint8_t value, uint8_t alpha)
{
    // Adding 127 before dividing rounds to the nearest level: value 100 at alpha 128 gives 45312 /
    // 255 = 177.
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

bool ReadJpeg(const std::vector<uint8_t>& file, Image* image, std::string* error)
{
    // stb_image takes the length as an int, so a larger size could not be passed on.
    if (file.size() > INT_MAX) {
        *error = "image file too large";
        return false;
    }
    try {
        if (!CheckJpeg(file, error)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        *error = "not enough memory to check the JPEG file";
        return false;
    }
    const int size = static_cast<int>(file.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(file.data(), size, &width, &height, &channels) == 0) {
        *error = std::string("cannot read the JPEG file: ") + stbi_failure_reason();
        return false;
    }
    image->width = width;
    image->height = height;
    // The final 0 asks for the file's own channel count, which is then the stride of the copy
    // loop; StbFree releases the buffer even if the resize below throws.
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(file.data(), size, &width, &height, &channels, 0));
    if (pixels == nullptr) {
        // stb gives "outofmem", or no reason at all, when the image does not fit.
        const char* failure = stbi_failure_reason();
        if (failure == nullptr || std::strcmp(failure, "outofmem") == 0) {
            throw std::bad_alloc();
        }
        *error = std::string("damaged JPEG file: ") + failure;
        return false;
    }
    const bool grey = channels <= 2;
    image->kind = grey ? PixelKind::Indexed : PixelKind::Rgb;
    image->palette.clear();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Tested against three bytes a pixel even for grey, so count * 3 cannot wrap.
    if (count > SIZE_MAX / 3) {
        throw std::bad_alloc();
    }
    image->pixels.resize(count * (grey ? 1 : 3));
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* p = pixels.get() + i * static_cast<size_t>(channels);
        uint8_t* out = &image->pixels[i * (grey ? 1 : 3)];
        switch (channels) {
        case 1: out[0] = p[0]; break;
        case 2: out[0] = OverWhite(p[0], p[1]); break;
        case 3: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; break;
        default:
            out[0] = OverWhite(p[0], p[3]);
            out[1] = OverWhite(p[1], p[3]);
            out[2] = OverWhite(p[2], p[3]);
            break;
        }
    }
    if (grey) {
        for (int v = 0; v < 256; ++v) {
            image->palette.push_back(Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
        }
    }
    return true;
}
