/*
 * Recognises an image by its first bytes and sets it up as a row source for the encoder.
 * OpenImageFile either opens a row-at-a-time reader, whose rows ReadStreamedRow fetches later, or
 * has the picture decoded into memory, WPG through the session and the rest in ReadWhole, and
 * wraps that image. For streamed formats the source points back to the InputImage and to a palette
 * in its InputReaders, so the InputImage must stay alive while rows are read. A failure on opening
 * goes to message, one on a later row to InputImage::error.
 */
#include "tool/image_input.h"

#include <cstring>
#include <new>

#include "host/replace_file.h"
#include "formats/bmp_reader.h"
#include "formats/gif_reader.h"
#include "formats/image_metadata.h"
#include "formats/image_resolution.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"
#include "formats/pnm_reader.h"
#include "formats/tga_reader.h"

using namespace wpghost;

enum class InputKind { Whole, Png, Bmp, Pnm };

// kind tells where the rows come from. The streaming readers are opened on bytes, so it is kept
// beside them for as long as rows may be asked for.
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

// user is the InputImage. The reason for a failed row is left in InputImage::error, because the
// return code says only that the source failed.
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
    // Pictures decoded whole get their source from ImageRowSource, so this function is not
    // installed for them. Returning here also means that error has been set whenever the code
    // below uses it.
    case InputKind::Whole: return HOST_RC_INTERNAL;
    }
    if (ok) {
        return RC_OK;
    }
    // A failed read can look like bad image data to the decoder, so the file's own failure is
    // named in preference to the decoder's message.
    input->error = r.bytes.failed ? "reading the file failed" : *error;
    return HOST_RC_SOURCE_FAILED;
}

void StreamedSource(InputImage* input, uint32_t width, uint32_t height, RowFormat format,
                    std::vector<Rgb> palette, int32_t xResolution, int32_t yResolution)
{
    InputReaders& r = *input->readers;
    // Moved into the readers before its address is taken: the source gets only a pointer, and the
    // parameter ends with this call.
    r.palette = std::move(palette);
    RowSource& s = input->source;
    s.width = static_cast<int32_t>(width);
    s.height = static_cast<int32_t>(height);
    // The two axes stand or fall together: 300 by 0 gives the default on both, not 300 on one. PNM
    // passes 0 and 0 and so gets the default.
    s.xResolution = xResolution > 0 && yResolution > 0 ? xResolution : DEFAULT_RESOLUTION;
    s.yResolution = xResolution > 0 && yResolution > 0 ? yResolution : DEFAULT_RESOLUTION;
    s.format = format;
    s.palette = r.palette.data();
    s.paletteSize = static_cast<int32_t>(r.palette.size());
    s.readRow = ReadStreamedRow;
    s.user = input;
}

// The formats decoded whole from the file in memory: JPEG, GIF and TGA.
bool ReadWhole(const std::string& path, InputImage* input, std::string* message)
{
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, message)) {
        return false;
    }
    Image& read = input->readers->whole;
    const bool jpeg = file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
    // Four bytes are enough to cover both GIF87a and GIF89a.
    const bool gif = file.size() >= 4 && std::memcmp(file.data(), "GIF8", 4) == 0;
    bool ok = false;
    try {
        if (jpeg) {
            input->format = "JPEG";
            ok = ReadJpeg(file, &read, message);
            // The orientation is looked up only after a good decode; 1 stands for upright and
            // leaves both the picture and the notes alone.
            int32_t orientation = ok ? JpegOrientation(file) : 1;
            if (orientation != 1) {
                ApplyOrientation(&read, orientation);
                input->notes = "EXIF orientation " + std::to_string(orientation) + " applied";
            }
        } else if (gif) {
            input->format = "GIF";
            int32_t frames = 0;
            ok = ReadGif(file, &read, &frames, message);
            if (ok && frames > 1) {
                input->notes = "the first of " + std::to_string(frames) + " frames";
            }
        } else if (LooksLikeTga(file.data(), file.size())) {
            // TGA has no signature at its start, so it is tried only after the formats that have
            // one.
            input->format = "TGA";
            ok = ReadTga(file, &read, message);
        } else {
            *message = "cannot read the image: not a format the tool reads (PNG, BMP, PNM, PAM, JPEG, GIF, TGA and WPG)";
            return false;
        }
    } catch (const std::bad_alloc&) {
        *message = "image of " + std::to_string(read.width) + "x" + std::to_string(read.height) +
                   " is too large for memory";
        return false;
    }
    if (!ok) {
        return false;
    }
    // A resolution found in the file replaces the reader's values only when both axes are
    // positive.
    Resolution resolution = FindResolution(file);
    if (resolution.x > 0 && resolution.y > 0) {
        read.xResolution = resolution.x;
        read.yResolution = resolution.y;
    }
    return true;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares InputReaders, and
// unique_ptr needs the full type to delete it.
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
    // The byte after the digit must be a blank or the start of a comment, so text that merely
    // begins with "P5x" is not taken. "P5" and a newline is PNM, "P7" and a newline is PAM, and
    // "P8" falls through to the tests below.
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
    } else if (!ReadWhole(path, input, message)) {
        return false;
    }
    input->source = ImageRowSource(r.whole);
    return true;
}
