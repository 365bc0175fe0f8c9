// PNG files written row by row: IHDR, pHYs (the resolution, when the file
// records one), PLTE for indexed pictures, the rows deflated by zlib into
// IDAT chunks as they come, IEND. Rows are not filtered (filter type 0, as
// suits indexed and 1-bit pictures, and fastest); zlib level 1
// (PNG_COMPRESSION_LEVEL) keeps writing about as fast as the disk takes the
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/row_sink.h"
#include "formats/output_file.h"
#include "formats/output_form.h"

constexpr int PNG_COMPRESSION_LEVEL = 1;

struct PngWriter {
    OutputFile* file = nullptr;
    const OutputForm* form = nullptr;
    z_stream stream{};
    bool streamOpen = false;
    std::vector<uint8_t> line;  // filter byte, then the converted row
    std::vector<uint8_t> chunk; // compressed bytes of the IDAT chunk being filled
};

bool BeginPng(PngWriter* writer, OutputFile* file, const wpghost::WpgPicture& picture, const OutputForm& form);
bool WritePngRow(PngWriter* writer, const uint8_t* row);
bool FinishPng(PngWriter* writer);

// Frees zlib's state; safe after FinishPng and after any failure.
void EndPng(PngWriter* writer);
