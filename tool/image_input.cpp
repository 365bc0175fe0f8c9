#include "tool/image_input.h"

#include <climits>
#include <cstring>
#include <new>

#include <stb_image.h>

#include "host/replace_file.h"
#include "formats/bmp_reader.h"
#include "formats/image_metadata.h"
#include "formats/image_resolution.h"
#include "formats/png_reader.h"
#include "formats/pnm_reader.h"

using namespace wpghost;

enum class InputKind { Whole, Png, Bmp, Pnm };

struct InputReaders {
    InputKind kind = InputKind::Whole;
    ByteInput bytes;
    PngReader png;
    BmpReader bmp;
    PnmReader pnm;
    std::vector<Rgb> palette;
    Image whole;
};

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Lays a colour of the given opacity over white.
uint8_t OverWhite(uint8_t value, uint8_t alpha)
{
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

int32_t ReadStreamedRow(void* user, int32_t row, uint8_t* pixels)
{
    InputImage* input = static_cast<InputImage*>(user);
    InputReaders& r = *input->readers;
    bool ok = false;
    const std::string* error = nullptr;
    switch (r.kind) {
    case InputKind::Png: ok = ReadPngRow(&r.png, row, pixels); error = &r.png.error; break;
    case InputKind::Bmp: ok = ReadBmpRow(&r.bmp, row, pixels); error = &r.bmp.error; break;
    case InputKind::Pnm: ok = ReadPnmRow(&r.pnm, row, pixels); error = &r.pnm.error; break;
    case InputKind::Whole: return HOST_RC_INTERNAL;
    }
    if (ok) {
        return RC_OK;
    }
    input->error = r.bytes.failed ? "reading the file failed" : *error;
    return HOST_RC_SOURCE_FAILED;
}

void StreamedSource(InputImage* input, uint32_t width, uint32_t height, RowFormat format,
                    std::vector<Rgb> palette, int32_t xResolution, int32_t yResolution)
{
    InputReaders& r = *input->readers;
    r.palette = std::move(palette);
    RowSource& s = input->source;
    s.width = static_cast<int32_t>(width);
    s.height = static_cast<int32_t>(height);
    s.xResolution = xResolution > 0 && yResolution > 0 ? xResolution : DEFAULT_RESOLUTION;
    s.yResolution = xResolution > 0 && yResolution > 0 ? yResolution : DEFAULT_RESOLUTION;
    s.format = format;
    s.palette = r.palette.data();
    s.paletteSize = static_cast<int32_t>(r.palette.size());
    s.readRow = ReadStreamedRow;
    s.user = input;
}

// The formats stb reads, decoded whole from the file in memory.
bool ReadWithStb(const std::string& path, InputImage* input, std::string* message)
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
        // stb gives "outofmem", or no reason at all, when the image does not
        // fit in memory; its size still comes from the header.
        const char* failure = stbi_failure_reason();
        int sizeX = 0, sizeY = 0, components = 0;
        bool sized = stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &sizeX, &sizeY,
                                           &components) != 0;
        if (sized && (failure == nullptr || std::strcmp(failure, "outofmem") == 0)) {
            *message = "image of " + std::to_string(sizeX) + "x" + std::to_string(sizeY) + " is too large for memory";
        } else {
            *message = std::string("cannot read the image: ") + (failure != nullptr ? failure : "unknown fault") +
                       " (PNG, BMP, PNM, PAM, JPEG, GIF, TGA and WPG are read)";
        }
        return false;
    }
    Image& read = input->readers->whole;
    read.width = width;
    read.height = height;
    const bool grey = channels <= 2;
    read.kind = grey ? PixelKind::Indexed : PixelKind::Rgb;
    bool ok = true;
    try {
        size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (count > read.pixels.max_size() / 3) {
            throw std::bad_alloc();
        }
        read.pixels.resize(count * (grey ? 1 : 3));
        for (size_t i = 0; i < count; ++i) {
            const stbi_uc* p = pixels + i * static_cast<size_t>(channels);
            uint8_t* out = &read.pixels[i * (grey ? 1 : 3)];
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
                read.palette.push_back(Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    stbi_image_free(pixels);
    Resolution resolution = FindResolution(file);
    if (resolution.x > 0 && resolution.y > 0) {
        read.xResolution = resolution.x;
        read.yResolution = resolution.y;
    }
    input->format = "image";
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
        input->format = "JPEG";
        int32_t orientation = JpegOrientation(file);
        if (ok && orientation != 1) {
            try {
                ApplyOrientation(&read, orientation);
                input->notes = "EXIF orientation " + std::to_string(orientation) + " applied";
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
    } else if (int32_t frames = GifFrameCount(file); frames > 0) {
        input->format = "GIF";
        if (frames > 1) {
            input->notes = "the first of " + std::to_string(frames) + " frames";
        }
    }
    if (!ok) {
        *message = "image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large for memory";
        return false;
    }
    return true;
}

}  // namespace

InputImage::InputImage() : readers(std::make_unique<InputReaders>()) {}
InputImage::~InputImage() = default;

bool OpenImageFile(HostSession* session, const std::string& path, InputImage* input, std::string* message)
{
    InputReaders& r = *input->readers;
    if (!OpenByteInput(&r.bytes, path, message)) {
        return false;
    }
    std::vector<uint8_t> start = PeekStart(&r.bytes, 8);
    auto failed = [&](const std::string& error) {
        *message = r.bytes.failed ? "reading the file failed" : error;
        return false;
    };
    if (start.size() >= 8 && std::memcmp(start.data(), PNG_SIGNATURE, 8) == 0) {
        r.kind = InputKind::Png;
        input->format = "PNG";
        if (!OpenPng(&r.png, &r.bytes)) return failed(r.png.error);
        StreamedSource(input, r.png.width, r.png.height, PngRowFormat(r.png), PngPalette(r.png),
                       r.png.xResolution, r.png.yResolution);
        if (r.png.interlaced) input->notes = "interlaced, held whole";
        return true;
    }
    if (start.size() >= 2 && start[0] == 'B' && start[1] == 'M') {
        r.kind = InputKind::Bmp;
        input->format = "BMP";
        if (!OpenBmp(&r.bmp, &r.bytes)) return failed(r.bmp.error);
        StreamedSource(input, static_cast<uint32_t>(r.bmp.width), static_cast<uint32_t>(r.bmp.height),
                       BmpRowFormat(r.bmp), BmpPalette(r.bmp), r.bmp.xResolution, r.bmp.yResolution);
        return true;
    }
    if (start.size() >= 3 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7' &&
        (start[2] == ' ' || start[2] == '\t' || start[2] == '\n' || start[2] == '\r' || start[2] == '#')) {
        r.kind = InputKind::Pnm;
        input->format = start[1] == '7' ? "PAM" : "PNM";
        if (!OpenPnm(&r.pnm, &r.bytes)) return failed(r.pnm.error);
        StreamedSource(input, r.pnm.width, r.pnm.height, PnmRowFormat(r.pnm), PnmPalette(r.pnm), 0, 0);
        return true;
    }
    r.kind = InputKind::Whole;
    if (start.size() >= 4 && start[0] == 0xFF && start[1] == 'W' && start[2] == 'P' && start[3] == 'C') {
        input->format = "WPG";
        CloseByteInput(&r.bytes);  // the module opens the file itself
        HostStatus status = LoadWpgFile(session, path, &r.whole);
        if (!status.Ok()) {
            *message = status.message;
            return false;
        }
    } else if (!ReadWithStb(path, input, message)) {
        return false;
    }
    input->source = ImageRowSource(r.whole);
    return true;
}
