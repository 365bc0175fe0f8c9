/*
 * Turns one WPG file into an image file by one of two routes. The input is first read whole into a
 * PictureFile, and TakesModulePath then decides whether the file name is handed on to
 * DecodeToImageFile or the picture is rendered here, as SVG text or as a raster. Both renderings
 * go through WriteOutput, which touches the output's own name only once the temporary file has
 * been written successfully. Failures met here leave their reason in message.
 */
#include "tool/picture_decode.h"

#include "formats/output_file.h"
#include "host/replace_file.h"
#include "render/raster_output.h"
#include "render/raster_renderer.h"
#include "render/svg_renderer.h"
#include "tool/image_output.h"
#include "tool/picture_file.h"

using namespace wpghost;

namespace {

constexpr size_t OUTPUT_BUFFER_SIZE = 65536;

// Needs a bitmap in the picture, so it is asked only after IsSingleVersion1Bitmap. A single bitmap
// of another depth, say 2 bits, is drawn by the renderers instead.
bool ModuleDepth(const PictureFile& file)
{
    uint32_t bits = file.picture.bitmaps[0].sourceBitsPerPixel;
    return bits == 1 || bits == 4 || bits == 8;
}

// The module keeps the files it has always decoded, and the ones the picture
// reader refuses but the module may still read (its own messages then).
bool TakesModulePath(const PictureFile& file, const CommandLine& line)
{
    if (line.svg) {
        return false;
    }
    if (!file.readable || !file.wpg) {
        return true;
    }
    if (IsSingleVersion1Bitmap(file)) {
        return ModuleDepth(file);
    }
    // Refused version 2 files and containers stay here, where DecodeAnyWpgFile reports the
    // reader's message.
    return !file.result.ok && file.report.version == 1 && !file.report.inContainer;
}

// Writes the rendering through a temporary file that takes the output's
// place once complete, as policy says.
bool WriteOutput(const std::string& output, const Image* raster, RasterFormat format,
                 const std::string* svg, const ReplacePolicy& policy, std::string* message)
{
    TemporaryFile temporary;
    FileOutcome created = CreateTemporaryBeside(output, &temporary);
    if (!created.ok) {
        *message = created.message;
        return false;
    }
    OutputFile file;
    bool written = OpenOutputFile(&file, temporary.descriptor, output, OUTPUT_BUFFER_SIZE);
    if (written) {
        // svg decides which source is used: raster and format are ignored when it is set, and
        // raster must not be null otherwise.
        written = svg ? AppendBytes(&file, svg->data(), svg->size()) : WriteRasterImage(*raster, format, &file);
    }
    // FinishOutputFile stands first so that it runs even when a write has failed; with the
    // operands swapped, || would skip it.
    if (!FinishOutputFile(&file) || !written) {
        *message = file.message.empty() ? "cannot write " + output : file.message;
        RemoveTemporary(&temporary);
        return false;
    }
    FileOutcome replaced = ReplaceWithTemporary(&temporary, output, policy);
    if (!replaced.ok) {
        *message = replaced.message;
        return false;
    }
    return true;
}

}  // namespace

bool DecodeAnyWpgFile(HostSession* session, const std::string& input, const std::string& output,
                      const CommandLine& line, const ReplacePolicy& policy, std::string* message,
                      std::string* made, RowProgress* progress)
{
    PictureFile file;
    ReadPictureFile(input, &file);
    if (TakesModulePath(file, line)) {
        return DecodeToImageFile(session, input, output, line.format, line.rgb, policy, message, made, progress);
    }
    // A version of 0 leaves out the prefix; version 2, for example, puts "WPG version 2: " before
    // the reader's message.
    if (!file.result.ok) {
        *message = file.report.version != 0 ? "WPG version " + std::to_string(file.report.version) + ": " +
                                                  file.result.message
                                            : file.result.message;
        return false;
    }
    // Said before the picture is let go for the raster's memory.
    std::string summary = "WPG " + PictureSummary(file);
    // Taken now as well, because PictureDetails reads the picture's notes, which a raster decode
    // has dropped by the time made is filled.
    std::string details = PictureDetails(file);
    std::string drawn;
    if (line.svg) {
        std::string svg;
        RenderStatus status = RenderPictureSvg(file.picture, SvgOptions{}, &svg);
        if (status != RenderStatus::Ok) {
            *message = RenderStatusText(status);
            return false;
        }
        if (!WriteOutput(output, nullptr, RasterFormat::Png, &svg, policy, message)) {
            return false;
        }
        drawn = "drawn as SVG";
    } else {
        RasterFormat format;
        // Settled before rendering, so that a request for PGM or PBM fails without a raster being
        // drawn. PNM becomes PPM, the colour member of that family.
        switch (line.format) {
        case OutputFormat::Png: format = RasterFormat::Png; break;
        case OutputFormat::Bmp: format = RasterFormat::Bmp; break;
        case OutputFormat::Ppm:
        case OutputFormat::Pnm: format = RasterFormat::Ppm; break;
        default:
            *message = std::string("a drawing is written as PNG, BMP, PPM or SVG, not ") +
                       (line.format == OutputFormat::Pgm ? "PGM" : "PBM");
            return false;
        }
        RasterSize size;
        size.dpi = line.dpi;
        size.width = line.rasterWidth;
        size.height = line.rasterHeight;
        Image raster;
        RenderStatus status = RenderPictureRaster(file.picture, size, &raster);
        if (status != RenderStatus::Ok) {
            *message = RenderStatusText(status);
            return false;
        }
        // The raster now holds all that WriteOutput needs, so the picture's memory is released
        // first; nothing after this may read file.picture.
        file.picture = Picture{};
        if (!WriteOutput(output, &raster, format, nullptr, policy, message)) {
            return false;
        }
        drawn = "drawn as " + std::to_string(raster.width) + "x" + std::to_string(raster.height) + " " +
                (format == RasterFormat::Png ? "PNG" : format == RasterFormat::Bmp ? "BMP" : "PPM") +
                " RGB";
    }
    if (made != nullptr) {
        *made = summary + ", " + drawn + details;
    }
    return true;
}
