// Netpbm files written row by row: P4 (PBM, 1 bit, 1 is black), P5 (PGM) or
// P6 (PPM), maximum value 255, rows top first as they come.
#pragma once

#include <cstdint>

#include "host/row_sink.h"
#include "formats/output_file.h"
#include "formats/output_form.h"

struct PnmWriter {
    OutputFile* file = nullptr;
    const OutputForm* form = nullptr;
};

bool BeginPnm(PnmWriter* writer, OutputFile* file, const wpghost::WpgPicture& picture, const OutputForm& form);
bool WritePnmRow(PnmWriter* writer, const uint8_t* row);
