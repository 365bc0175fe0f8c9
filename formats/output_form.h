// What a decode writes for a picture: the output format the user named, in
// the form that keeps the picture's own depth and palette where the format
// allows it, or 24-bit colour when asked (--format rgb).
//
//   format  palette             written
//   PNG     1 bit               grey, 1 bit
//           grey scale          grey at the file's depth (indices are levels)
//           other grey          grey, 8 bits
//           colour              indexed at the file's depth, with PLTE
//   BMP     any                 colour table at the file's depth
//   PNM     1 bit / grey / else P4 / P5 / P6
//   PPM, PGM, PBM               P6 / P5 (luminance of colours) / P4 (1 bit only)
//   rgb     PNG / BMP / PNM     RGB 8 bits a channel / 24-bit / P6
#pragma once

#include <cstdint>
#include <string>

#include "host/row_sink.h"
#include "formats/row_conversion.h"

enum class OutputFormat { Unknown, Png, Bmp, Ppm, Pgm, Pnm, Pbm };

enum class OutputKind { PngIndexed, PngGrey, PngRgb, BmpIndexed, BmpRgb, Pbm, Pgm, Ppm };

struct OutputForm {
    OutputKind kind = OutputKind::Ppm;
    int32_t bits = 8;  // per pixel of the output: PNG 1, 4 or 8 per sample (24 for RGB); BMP 1, 4, 8 or 24
    RowConversion conversion;
};

// False with a message when the format cannot hold the picture.
bool ChooseOutputForm(const wpghost::WpgPicture& picture, OutputFormat format, bool rgb, OutputForm* form,
                      std::string* message);

// Whether --format rgb goes with the format (PGM and PBM have no colour).
bool FormatTakesRgb(OutputFormat format);

// For -v: "PNG, 4-bit palette" and the like.
std::string OutputFormName(const OutputForm& form);
