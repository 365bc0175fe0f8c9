// Writing the host's image as PNG, BMP, PPM or PGM (grey levels by
// luminance), 8 bits per channel, with the image's resolution in PNG and
// BMP. The file appears only once it is complete (host/replace_file.h).
#pragma once

#include <string>

#include "host/image.h"

enum class OutputFormat { Unknown, Png, Bmp, Ppm, Pgm };

// By a file name's extension, in any case: .png, .bmp, .ppm or .pnm, .pgm.
OutputFormat FormatOfName(const std::string& path);

// By a format's name (png, bmp, ppm, pgm).
OutputFormat FormatNamed(const std::string& name);

const char* FormatExtension(OutputFormat format);

bool WriteImageFile(const std::string& path, const Image& image, OutputFormat format,
                    std::string* message);
