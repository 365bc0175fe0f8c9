/*
 * Decides how a WPG picture is laid out in the chosen output format and prepares the row
 * conversion for it. ChooseOutputForm first refuses combinations that cannot be written, then
 * resolves PNM to a concrete format, and then sets kind, bits and conversion together. Rows either
 * go through ConvertPacked at the picture's own depth or through Expand, which builds a table of
 * output bytes for each palette entry.
 */
#include "formats/output_form.h"

using namespace wpghost;

namespace {

using PixelTable = uint8_t[WPG_PALETTE_SIZE][3];

// blueFirst swaps the outer bytes for BMP, which stores blue, green, red; PNG and PPM want red
// first.
void FillRgb(const WpgPicture& picture, bool blueFirst, PixelTable table)
{
    for (int32_t i = 0; i < WPG_PALETTE_SIZE; ++i) {
        const Rgb& c = picture.palette[i];
        table[i][0] = blueFirst ? c.blue : c.red;
        table[i][1] = c.green;
        table[i][2] = blueFirst ? c.red : c.blue;
    }
}

// Grey levels: a grey palette's own, else luminance.
void FillGrey(const WpgPicture& picture, PixelTable table)
{
    for (int32_t i = 0; i < WPG_PALETTE_SIZE; ++i) {
        // Only the first byte of an entry is filled, since Expand asks for one byte a pixel with
        // this table.
        table[i][0] = static_cast<uint8_t>(Luminance(picture.palette[i]));
    }
}

void Expand(OutputForm* form, const WpgPicture& picture, bool grey, bool blueFirst)
{
    PixelTable table = {};
    if (grey) {
        FillGrey(picture, table);
    } else {
        FillRgb(picture, blueFirst, table);
    }
    ConvertExpanded(&form->conversion, picture, grey ? 1 : 3, table);
}

// PNG: grey when the palette is, indexed otherwise.
void ChoosePng(const WpgPicture& picture, OutputForm* form)
{
    const int32_t depth = picture.bitsPerPixel;
    if (!PaletteIsGrey(picture)) {
        form->kind = OutputKind::PngIndexed;
        form->bits = depth;
        ConvertPacked(&form->conversion, picture, 0);
        return;
    }
    form->kind = OutputKind::PngGrey;
    // When either check holds, the samples can stand for the greys without a palette and keep
    // their depth; 0 is passed if the check with false holds, 0xFF if only the one with true does.
    // Other greys, say a 4-bit palette with repeated levels, become 8-bit samples.
    if (PaletteIsGreyScale(picture, false) || PaletteIsGreyScale(picture, true)) {
        form->bits = depth;
        ConvertPacked(&form->conversion, picture, PaletteIsGreyScale(picture, false) ? 0 : 0xFF);
    } else {
        form->bits = 8;
        Expand(form, picture, true, false);
    }
}

}  // namespace

bool FormatTakesRgb(OutputFormat format)
{
    // Pnm is listed because the test runs before ChooseOutputForm has turned it into a concrete
    // format.
    return format == OutputFormat::Png || format == OutputFormat::Bmp || format == OutputFormat::Ppm ||
           format == OutputFormat::Pnm;
}

bool ChooseOutputForm(const WpgPicture& picture, OutputFormat format, bool rgb, OutputForm* form,
                      std::string* message)
{
    const int32_t depth = picture.bitsPerPixel;
    const bool empty = picture.width == 0 || picture.height == 0;
    if (empty && (format == OutputFormat::Png || format == OutputFormat::Bmp)) {
        *message = "an image without pixels cannot be written as PNG or BMP";
        return false;
    }
    if (rgb && !FormatTakesRgb(format)) {
        *message = "--format rgb writes PNG, BMP, PPM or PNM; PGM and PBM hold no colour";
        return false;
    }
    if (format == OutputFormat::Pnm) {
        // Must come before the switch, which has no case for Pnm. An 8-bit colour picture becomes
        // PPM, a 4-bit grey one PGM, and a 1-bit one PBM unless rgb is set, which makes it PPM.
        format = rgb || (depth != 1 && !PaletteIsGrey(picture)) ? OutputFormat::Ppm
                 : depth == 1                                    ? OutputFormat::Pbm
                                                                 : OutputFormat::Pgm;
    }
    switch (format) {
    case OutputFormat::Png:
        if (rgb) {
            form->kind = OutputKind::PngRgb;
            form->bits = 24;
            Expand(form, picture, false, false);
        } else {
            ChoosePng(picture, form);
        }
        return true;
    case OutputFormat::Bmp:
        if (rgb) {
            form->kind = OutputKind::BmpRgb;
            form->bits = 24;
            Expand(form, picture, false, true);
        } else {
            form->kind = OutputKind::BmpIndexed;
            form->bits = depth;
            ConvertPacked(&form->conversion, picture, 0);
        }
        return true;
    case OutputFormat::Pbm:
        if (depth != 1) {
            *message = "PBM holds black and white only, and this image has " + std::to_string(depth) +
                       " bits per pixel: write .pnm, .pgm or .ppm";
            return false;
        }
        // PBM's 1 is black: the packed bits as they are when index 1 is black.
        form->kind = OutputKind::Pbm;
        form->bits = 1;
        // A red of 0 in entry 0 is taken as index 0 being black, the reverse of PBM, so 0xFF is
        // passed.
        ConvertPacked(&form->conversion, picture, picture.palette[0].red == 0 ? 0xFF : 0);
        return true;
    case OutputFormat::Pgm:
        form->kind = OutputKind::Pgm;
        form->bits = 8;
        Expand(form, picture, true, false);
        return true;
    case OutputFormat::Ppm:
        form->kind = OutputKind::Ppm;
        form->bits = 24;
        Expand(form, picture, false, false);
        return true;
    default:
        *message = "unknown output format";
        return false;
    }
}

std::string OutputFormName(const OutputForm& form)
{
    std::string bits = std::to_string(form.bits) + "-bit";
    switch (form.kind) {
    case OutputKind::PngIndexed: return "PNG, " + bits + " palette";
    case OutputKind::PngGrey: return "PNG, " + bits + " grey";
    case OutputKind::PngRgb: return "PNG, RGB";
    case OutputKind::BmpIndexed: return "BMP, " + bits + " colour table";
    case OutputKind::BmpRgb: return "BMP, 24-bit";
    case OutputKind::Pbm: return "PBM (P4)";
    case OutputKind::Pgm: return "PGM (P5)";
    case OutputKind::Ppm: return "PPM (P6)";
    }
    // Reached only by a value outside the enum, as each kind returns above.
    return "";
}
