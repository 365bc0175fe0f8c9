/*
 * Writes an uncompressed BMP from rows that arrive top first, while the file stores the bottom row
 * first. BeginBmp appends the headers and colour table and sizes a block; WriteBmpRow fills the
 * block from its end towards its start, and WriteBlock puts it at its final offset. FinishBmp must
 * follow the last row, or rows in a partly filled block are lost. The file and the form are held
 * by pointer and must outlive the writing.
 */
#include "formats/bmp_writer.h"

#include <cstring>

#include "formats/image_resolution.h"

using namespace wpghost;

namespace {

constexpr int64_t FILE_HEADER_SIZE = 14;
constexpr int64_t INFO_HEADER_SIZE = 40;
constexpr int64_t BLOCK_BYTES = 1 << 20;  // rows written at once
constexpr int64_t BMP_SIZE_LIMIT = 0xFFFFFFFFll;  // its size fields have 32 bits

void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The block's rows go to the file: the block's lowest row comes first there.
bool WriteBlock(BmpWriter* writer)
{
    if (writer->rowsInBlock == 0) {
        return true;
    }
    // With 10 rows in blocks of 4, the first block (rows 0 to 3) goes 6 strides past dataOffset.
    // The last holds rows 8 and 9 in its upper two slots, so two slots are skipped and the write
    // lands at dataOffset.
    int32_t lowest = writer->blockTop + writer->rowsInBlock - 1;
    int64_t offset = writer->dataOffset + (writer->height - 1 - lowest) * writer->stride;
    size_t skipped = static_cast<size_t>((writer->blockRows - writer->rowsInBlock) * writer->stride);
    bool written = WriteBytesAt(writer->file, offset, writer->block.data() + skipped,
                                static_cast<size_t>(writer->rowsInBlock * writer->stride));
    writer->blockTop = lowest + 1;
    writer->rowsInBlock = 0;
    return written;
}

}  // namespace

bool BeginBmp(BmpWriter* writer, OutputFile* file, const WpgPicture& picture, const OutputForm& form)
{
    writer->file = file;
    writer->form = &form;
    writer->height = picture.height;
    const int64_t colors = form.kind == OutputKind::BmpIndexed ? int64_t{1} << form.bits : 0;
    // Rounds the row up to 4 bytes: 5 pixels of 4 bits are 20 bits, and 51 / 32 * 4 = 4 bytes.
    writer->stride = (int64_t{picture.width} * form.bits + 31) / 32 * 4;
    writer->dataOffset = FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * colors;
    const int64_t imageBytes = writer->stride * picture.height;
    // Checked before anything is written, so the casts to 32-bit size fields below lose nothing.
    if (writer->dataOffset + imageBytes > BMP_SIZE_LIMIT) {
        file->failed = true;
        file->message = "the image is too large for a BMP file (over 4 GB)";
        return false;
    }

    // Zeroed, so reserved fields and the fourth byte of each colour entry need no writing.
    uint8_t head[FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * WPG_PALETTE_SIZE] = {};
    head[0] = 'B';
    head[1] = 'M';
    PutLe32(head + 2, static_cast<uint32_t>(writer->dataOffset + imageBytes));
    PutLe32(head + 10, static_cast<uint32_t>(writer->dataOffset));
    uint8_t* info = head + FILE_HEADER_SIZE;
    PutLe32(info, INFO_HEADER_SIZE);
    PutLe32(info + 4, static_cast<uint32_t>(picture.width));
    PutLe32(info + 8, static_cast<uint32_t>(picture.height));  // positive: bottom row first
    PutLe16(info + 12, 1);                                     // planes
    PutLe16(info + 14, static_cast<uint32_t>(form.bits));
    PutLe32(info + 16, 0);                                     // uncompressed
    PutLe32(info + 20, static_cast<uint32_t>(imageBytes));
    PutLe32(info + 24, static_cast<uint32_t>(DpiToPixelsPerMetre(picture.xResolution)));
    PutLe32(info + 28, static_cast<uint32_t>(DpiToPixelsPerMetre(picture.yResolution)));
    PutLe32(info + 32, static_cast<uint32_t>(colors));
    uint8_t* table = info + INFO_HEADER_SIZE;
    for (int64_t i = 0; i < colors; ++i) {
        const Rgb& c = picture.palette[i];
        table[4 * i] = c.blue;
        table[4 * i + 1] = c.green;
        table[4 * i + 2] = c.red;
    }
    if (!AppendBytes(file, head, static_cast<size_t>(writer->dataOffset))) {
        return false;
    }
    int64_t rows = BLOCK_BYTES / writer->stride;
    // At least one row, even when a row is larger than BLOCK_BYTES, and no more than the picture
    // has.
    writer->blockRows = static_cast<int32_t>(rows < 1 ? 1 : rows > picture.height ? picture.height : rows);
    // Zero bytes, so that the rows' fill to 4 bytes stays zero.
    writer->block.assign(static_cast<size_t>(writer->blockRows * writer->stride), 0);
    writer->blockTop = 0;
    writer->rowsInBlock = 0;
    return true;
}

// The row index is ignored: a row's place follows from the order of calls alone, so each must come
// once, top first.
bool WriteBmpRow(BmpWriter* writer, const uint8_t* row, int32_t /*rowIndex*/)
{
    size_t slot = static_cast<size_t>((writer->blockRows - 1 - writer->rowsInBlock) * writer->stride);
    ConvertRow(writer->form->conversion, row, writer->block.data() + slot);
    ++writer->rowsInBlock;
    // A failed write shows only on the row that fills the block, or in FinishBmp.
    return writer->rowsInBlock < writer->blockRows || WriteBlock(writer);
}

bool FinishBmp(BmpWriter* writer)
{
    return WriteBlock(writer);
}
