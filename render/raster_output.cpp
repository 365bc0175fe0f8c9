/*
 * Checks that an image is packed RGB, describes it once in the picture and form structs that the
 * PNG, BMP and PNM writers share, then feeds its rows top first to the one chosen. Each branch
 * begins, writes rows and, for PNG and BMP, finishes; the first step that fails stops the rows and
 * skips the finish.
 */
#include "render/raster_output.h"

#include <vector>

#include "formats/bmp_writer.h"
#include "formats/png_writer.h"
#include "formats/pnm_writer.h"

using namespace wpghost;

bool WriteRasterImage(const Image& image, RasterFormat format, OutputFile* file)
{
    // The signs are tested before the casts, as a negative side would turn into a huge size_t. The
    // length must match exactly, since the row loops index by it unchecked: 10 x 4 pixels need 120
    // bytes.
    if (image.kind != PixelKind::Rgb || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != 3 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        file->failed = true;
        file->message = "no RGB raster to write";
        return false;
    }
    // The writers' "packed, as it is" conversion: each row goes out as its
    // bytes, 3 a pixel.
    WpgPicture picture{};
    picture.width = image.width;
    picture.height = image.height;
    picture.bitsPerPixel = 8;
    picture.rowBytes = 3 * image.width;
    picture.xResolution = image.xResolution;
    picture.yResolution = image.yResolution;
    OutputForm form;
    form.kind = format == RasterFormat::Png ? OutputKind::PngRgb
                : format == RasterFormat::Bmp ? OutputKind::BmpRgb
                                              : OutputKind::Ppm;
    form.bits = 24;
    form.conversion.width = image.width;
    form.conversion.depth = 8;
    form.conversion.rowBytes = picture.rowBytes;
    form.conversion.pixelBytes = 0;
    form.conversion.invert = 0;
    form.conversion.lastByteMask = 0xFF;
    form.conversion.outputBytes = picture.rowBytes;
    const size_t rowBytes = static_cast<size_t>(picture.rowBytes);
    // One row's scratch space, used by the BMP branch alone.
    std::vector<uint8_t> swapped(rowBytes);
    if (format == RasterFormat::Png) {
        PngWriter png;
        bool ok = BeginPng(&png, file, picture, form);
        for (int32_t y = 0; ok && y < image.height; ++y) {
            ok = WritePngRow(&png, image.pixels.data() + static_cast<size_t>(y) * rowBytes);
        }
        ok = ok && FinishPng(&png);
        // Outside the && chain, so that it also runs after a failed begin, row or finish.
        EndPng(&png);
        return ok;
    }
    if (format == RasterFormat::Bmp) {
        BmpWriter bmp;
        bool ok = BeginBmp(&bmp, file, picture, form);
        for (int32_t y = 0; ok && y < image.height; ++y) {
            // BMP keeps blue first.
            const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * rowBytes;
            // A pixel stored 10, 20, 30 goes out as 30, 20, 10. The step of 3 fits because
            // rowBytes is a multiple of 3.
            for (size_t i = 0; i < rowBytes; i += 3) {
                swapped[i] = row[i + 2];
                swapped[i + 1] = row[i + 1];
                swapped[i + 2] = row[i];
            }
            ok = WriteBmpRow(&bmp, swapped.data(), y);
        }
        return ok && FinishBmp(&bmp);
    }
    PnmWriter pnm;
    bool ok = BeginPnm(&pnm, file, picture, form);
    for (int32_t y = 0; ok && y < image.height; ++y) {
        ok = WritePnmRow(&pnm, image.pixels.data() + static_cast<size_t>(y) * rowBytes);
    }
    return ok;
}
