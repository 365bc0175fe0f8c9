#include "tool/image_output.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <vector>

#include <stb_image_write.h>

#include "host/replace_file.h"
#include "tool/image_resolution.h"

namespace {

void Append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Pixels times bytes per pixel, when a vector can hold that many.
size_t ImageBytes(const Image& image, size_t bytesPerPixel)
{
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (count > std::vector<uint8_t>().max_size() / bytesPerPixel) {
        throw std::length_error("image");
    }
    return count * bytesPerPixel;
}

std::vector<uint8_t> RgbPixels(const Image& image)
{
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> rgb(ImageBytes(image, 3));
    for (size_t i = 0; i < count; ++i) {
        Rgb c = PixelColor(image, i);
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    return rgb;
}

std::vector<uint8_t> Netpbm(const Image& image, bool grey)
{
    std::string head = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(image.width) + " " +
                       std::to_string(image.height) + "\n255\n";
    std::vector<uint8_t> file(head.begin(), head.end());
    size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    file.reserve(file.size() + ImageBytes(image, grey ? 1 : 3));
    for (size_t i = 0; i < count; ++i) {
        Rgb c = PixelColor(image, i);
        if (grey) {
            file.push_back(static_cast<uint8_t>(Luminance(c)));
        } else {
            file.insert(file.end(), {c.red, c.green, c.blue});
        }
    }
    return file;
}

}  // namespace

OutputFormat FormatNamed(const std::string& name)
{
    std::string lowered = Lowered(name);
    if (lowered == "png") return OutputFormat::Png;
    if (lowered == "bmp") return OutputFormat::Bmp;
    if (lowered == "ppm" || lowered == "pnm") return OutputFormat::Ppm;
    if (lowered == "pgm") return OutputFormat::Pgm;
    return OutputFormat::Unknown;
}

OutputFormat FormatOfName(const std::string& path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return OutputFormat::Unknown;
    }
    return FormatNamed(path.substr(dot + 1));
}

const char* FormatExtension(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Png: return ".png";
    case OutputFormat::Bmp: return ".bmp";
    case OutputFormat::Ppm: return ".ppm";
    case OutputFormat::Pgm: return ".pgm";
    default: return "";
    }
}

bool WriteImageFile(const std::string& path, const Image& image, OutputFormat format,
                    std::string* message)
{
    std::vector<uint8_t> file;
    Resolution resolution{image.xResolution, image.yResolution};
    try {
        if (format == OutputFormat::Ppm || format == OutputFormat::Pgm) {
            file = Netpbm(image, format == OutputFormat::Pgm);
        } else if (image.width == 0 || image.height == 0) {
            *message = "an image without pixels cannot be written as PNG or BMP";
            return false;
        } else {
            std::vector<uint8_t> rgb = RgbPixels(image);
            int written = format == OutputFormat::Png
                              ? stbi_write_png_to_func(Append, &file, image.width, image.height, 3,
                                                       rgb.data(), image.width * 3)
                              : stbi_write_bmp_to_func(Append, &file, image.width, image.height, 3,
                                                       rgb.data());
            if (written == 0) {
                *message = "cannot encode the output image";
                return false;
            }
            if (format == OutputFormat::Png) {
                AddPngResolution(&file, resolution);
            } else {
                SetBmpResolution(&file, resolution);
            }
        }
    } catch (const std::length_error&) {
        *message = "image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                   " is too large for memory";
        return false;
    } catch (const std::bad_alloc&) {
        *message = "out of memory for the " + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + " image";
        return false;
    }
    FileOutcome outcome = WriteWholeFile(path, file);
    if (!outcome.ok) {
        *message = outcome.message;
        return false;
    }
    return true;
}
