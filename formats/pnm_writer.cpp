/*
 * Writes the text header first, then turns each row into its output form directly in the file's
 * buffer. BeginPnm must come before any WritePnmRow, which works from the file and form pointers
 * stored there; the form is not copied, so it has to outlive the writer.
 */
#include "formats/pnm_writer.h"

#include <string>

using namespace wpghost;

bool BeginPnm(PnmWriter* writer, OutputFile* file, const WpgPicture& picture, const OutputForm& form)
{
    writer->file = file;
    writer->form = &form;
    const char* magic = form.kind == OutputKind::Pbm ? "P4" : form.kind == OutputKind::Pgm ? "P5" : "P6";
    // P4 has no maximum value: a 3x2 bitmap starts "P4\n3 2\n".
    std::string head = std::string(magic) + "\n" + std::to_string(picture.width) + " " +
                       std::to_string(picture.height) + "\n" +
                       (form.kind == OutputKind::Pbm ? "" : "255\n");
    return AppendBytes(file, head.data(), head.size());
}

bool WritePnmRow(PnmWriter* writer, const uint8_t* row)
{
    const RowConversion& conversion = writer->form->conversion;
    if (conversion.outputBytes == 0) {
        return true;
    }
    // Converted straight into the file's buffer.
    uint8_t* out = ReserveBytes(writer->file, static_cast<size_t>(conversion.outputBytes));
    if (out == nullptr) {
        return false;
    }
    ConvertRow(conversion, row, out);
    return true;
}
