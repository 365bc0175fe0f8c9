// BMP files written row by row: the file and information headers (40 bytes,
// uncompressed, the resolution in pixels per metre), a colour table of
// 2^depth entries for indexed pictures, and the rows bottom-up as BMP stores
// them. Rows arrive top first, so each block of rows is written at its place
// from the file's end backwards: the size of every row is known in advance.
#pragma once

#include <cstdint>
#include <vector>

#include "host/row_sink.h"
#include "formats/output_file.h"
#include "formats/output_form.h"

struct BmpWriter {
    OutputFile* file = nullptr;
    const OutputForm* form = nullptr;
    int32_t height = 0;
    int64_t dataOffset = 0;     // of the bottom row
    int64_t stride = 0;         // bytes of a row, filled out to 4
    int32_t blockRows = 0;      // rows the block holds
    int32_t blockTop = 0;       // index of the first row in the block
    int32_t rowsInBlock = 0;
    std::vector<uint8_t> block; // rows in file order: the block's last row first
};

bool BeginBmp(BmpWriter* writer, OutputFile* file, const wpghost::WpgPicture& picture, const OutputForm& form);
bool WriteBmpRow(BmpWriter* writer, const uint8_t* row, int32_t rowIndex);
bool FinishBmp(BmpWriter* writer);
