// A rendered raster (RGB rows) written through the formats' writers as a
// 24-bit PNG, BMP or PPM file.
#pragma once

#include "formats/output_file.h"
#include "host/image.h"

enum class RasterFormat { Png, Bmp, Ppm };

// image must be PixelKind::Rgb. False with file->message set on failure;
// the caller opens and closes the file.
bool WriteRasterImage(const wpghost::Image& image, RasterFormat format, OutputFile* file);
