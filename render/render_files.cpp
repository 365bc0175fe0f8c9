// wpgrender_files IN.wpg OUT.svg|OUT.png|OUT.bmp|OUT.ppm [--dpi N | --size WxH]
//
// Reads a WPG file with the picture reader and writes it through one of the
// renderers, chosen by the output's extension: for the renderers' interop
// tests and benchmarks, before and beside the tool's own decode. Exit status
// 0 when written, 1 when the input cannot be read or the output written,
// 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "picture/picture_reader.h"
#include "render/raster_output.h"
#include "render/raster_renderer.h"
#include "render/svg_renderer.h"

using namespace wpghost;

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "wpgrender_files: %s\n", message.c_str());
    return 1;
}

// Ignores ASCII case in s only, so tail must be given in lower case: "A.PNG" ends with ".png". The
// letters are folded by hand, free of the locale.
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c != tail[i]) {
            return false;
        }
    }
    return true;
}

// Accepts up to and including 64 MB. On failure message is set, and bytes may hold what was read
// so far.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* message)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *message = "cannot open '" + path + "'";
        return false;
    }
    // Its size first, so that the bytes land in one block.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // Only a hint for the reservation: a file that cannot seek or reports an odd size is still
        // read by the loop below.
        if (size > 0 && size <= (64l << 20)) {
            bytes->reserve(static_cast<size_t>(size));
        }
        std::rewind(f);
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
        // Counts what was really read, so the limit also holds for a pipe or a growing file; the
        // overshoot is at most one buffer.
        if (bytes->size() > (64u << 20)) {
            std::fclose(f);
            *message = "'" + path + "' is too large";
            return false;
        }
    }
    // fread returns 0 at the end of the file and on an error alike. Only ferror tells them apart,
    // and it must be asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *message = "cannot read '" + path + "'";
    }
    return !failed;
}

int Usage()
{
    std::fprintf(stderr, "usage: wpgrender_files IN.wpg OUT.svg|OUT.png|OUT.bmp|OUT.ppm [--dpi N | --size WxH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's name counts too: two file names, or those plus an option and its value.
    if (argc != 3 && argc != 5) {
        return Usage();
    }
    const std::string input = argv[1], output = argv[2];
    RasterSize size;
    if (argc == 5) {
        const std::string option = argv[3], value = argv[4];
        char* end = nullptr;
        if (option == "--dpi") {
            const long dpi = std::strtol(value.c_str(), &end, 10);
            // A trailing character, as in "300x", leaves end short of the terminator. A number too
            // large for long comes back as its maximum or minimum and fails the range test.
            if (*end != '\0' || dpi <= 0 || dpi > 100000) {
                return Usage();
            }
            size.dpi = static_cast<int32_t>(dpi);
        } else if (option == "--size") {
            const long w = std::strtol(value.c_str(), &end, 10);
            // For "800x600" the first strtol stops at the x, and the second starts just past it
            // and must use up the rest. The x is checked first, so end + 1 never passes the
            // terminator.
            if (*end != 'x' || w <= 0 || w > MAX_RASTER_SIDE) {
                return Usage();
            }
            const long h = std::strtol(end + 1, &end, 10);
            if (*end != '\0' || h <= 0 || h > MAX_RASTER_SIDE) {
                return Usage();
            }
            size.width = static_cast<int32_t>(w);
            size.height = static_cast<int32_t>(h);
        } else {
            return Usage();
        }
    }
    const bool svg = EndsWith(output, ".svg");
    // Png is also the result for .svg and unknown extensions; the first never uses it, and the
    // check below turns the others away.
    const RasterFormat format = EndsWith(output, ".bmp") ? RasterFormat::Bmp
                                : EndsWith(output, ".ppm") || EndsWith(output, ".pnm") ? RasterFormat::Ppm
                                                                                       : RasterFormat::Png;
    if (!svg && !EndsWith(output, ".png") && !EndsWith(output, ".bmp") && !EndsWith(output, ".ppm") &&
        !EndsWith(output, ".pnm")) {
        return Usage();
    }

    std::vector<uint8_t> bytes;
    std::string message;
    if (!ReadWhole(input, &bytes, &message)) {
        return Fail(message);
    }
    Picture picture;
    PictureReport report;
    const PictureReadResult read = ReadPicture(bytes.data(), bytes.size(), PictureLimits{}, &picture, &report);
    if (!read.ok) {
        return Fail("'" + input + "': " + read.message);
    }
    // Assigning a new vector gives the file's memory back before rendering; clear() would keep the
    // capacity.
    bytes = std::vector<uint8_t>();

    if (svg) {
        std::string text;
        const RenderStatus status = RenderPictureSvg(picture, SvgOptions{}, &text);
        if (status != RenderStatus::Ok) {
            return Fail("'" + input + "': " + RenderStatusText(status));
        }
        // Created only once the rendering has succeeded, so a picture that fails does not
        // overwrite an existing file.
        FILE* f = std::fopen(output.c_str(), "wb");
        if (f == nullptr) {
            return Fail("cannot create '" + output + "'");
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose stands first so that it runs even after a short write. Buffered bytes may fail to
        // reach the disk only at this point, so its result counts.
        if (std::fclose(f) != 0 || !written) {
            return Fail("cannot write '" + output + "'");
        }
        return 0;
    }
    Image image;
    const RenderStatus status = RenderPictureRaster(picture, size, &image);
    if (status != RenderStatus::Ok) {
        return Fail("'" + input + "': " + RenderStatusText(status));
    }
    // The writers need only the image, so the picture's memory is freed first.
    picture = Picture();
    FILE* created = std::fopen(output.c_str(), "wb");
    if (created == nullptr) {
        return Fail("cannot create '" + output + "'");
    }
    OutputFile file;
    bool written = OpenOutputFile(&file, fileno(created), output, 1u << 16) &&
                   WriteRasterImage(image, format, &file);
    // On the left of && so that the output is finished even when opening or writing failed; fclose
    // below stands first for the same reason.
    written = FinishOutputFile(&file) && written;
    if (std::fclose(created) != 0 || !written) {
        // The message left in file says more than the general one, which serves when there is
        // none.
        return Fail(file.message.empty() ? "cannot write '" + output + "'" : file.message);
    }
    return 0;
}
