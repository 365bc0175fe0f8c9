#include "tool/image_input.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <vector>

#include <stb_image.h>

#include "host/replace_file.h"
#include "tool/image_resolution.h"

namespace {

// Lays a colour of the given opacity over white.
uint8_t OverWhite(uint8_t value, uint8_t alpha)
{
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

bool ReadImageFile(const std::string& path, Image* image, std::string* message)
{
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, message)) {
        return false;
    }
    if (file.size() > INT_MAX) {
        *message = "image file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width,
                                            &height, &channels, 0);
    if (pixels == nullptr) {
        const char* failure = stbi_failure_reason();
        std::string reason = failure != nullptr ? failure : "no reason given";
        int sizeX = 0, sizeY = 0, components = 0;
        bool sized = stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &sizeX, &sizeY,
                                           &components) != 0;
        if (reason == "outofmem" || (failure == nullptr && sized)) {
            *message = sized ? "image of " + std::to_string(sizeX) + "x" + std::to_string(sizeY) +
                                   " is too large for memory"
                             : "out of memory reading the image";
        } else {
            *message = "cannot read the image: " + reason + " (PNG, BMP, JPEG, GIF, TGA and PNM are read)";
        }
        return false;
    }
    Image read;
    read.width = width;
    read.height = height;
    read.kind = PixelKind::Rgb;
    bool ok = true;
    try {
        size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (count > read.pixels.max_size() / 3) {
            throw std::length_error("image");
        }
        read.pixels.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
            const stbi_uc* p = pixels + i * static_cast<size_t>(channels);
            uint8_t* out = &read.pixels[i * 3];
            switch (channels) {
            case 1: out[0] = out[1] = out[2] = p[0]; break;
            case 2: out[0] = out[1] = out[2] = OverWhite(p[0], p[1]); break;
            case 3: out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; break;
            default:
                out[0] = OverWhite(p[0], p[3]);
                out[1] = OverWhite(p[1], p[3]);
                out[2] = OverWhite(p[2], p[3]);
                break;
            }
        }
    } catch (const std::length_error&) {
        *message = "image of " + std::to_string(width) + "x" + std::to_string(height) +
                   " is too large for memory";
        ok = false;
    } catch (const std::bad_alloc&) {
        *message = "out of memory for the " + std::to_string(width) + "x" + std::to_string(height) +
                   " image";
        ok = false;
    }
    stbi_image_free(pixels);
    if (!ok) {
        return false;
    }
    Resolution resolution = FindResolution(file);
    if (resolution.x > 0 && resolution.y > 0) {
        read.xResolution = resolution.x;
        read.yResolution = resolution.y;
    }
    *image = std::move(read);
    return true;
}
