#include "tool/command_line.h"

#include <cstdlib>
#include <set>

using namespace wpghost;

const char USAGE[] =
    "usage: wpg info [-v] [--json] FILE...\n"
    "       wpg check [--json] [-j N] FILE...\n"
    "       wpg decode [OPTIONS] IN.wpg OUT.png|.bmp|.pnm|.ppm|.pgm|.pbm|.svg\n"
    "       wpg decode [OPTIONS] IN.wpg... -o DIR\n"
    "       wpg encode [OPTIONS] IN OUT.wpg\n"
    "       wpg encode [OPTIONS] IN... -o DIR\n"
    "       wpg --help | --version\n"
    "\n"
    "Describes, checks, decodes and encodes WPG files: version 1 bitmaps through\n"
    "the WPG filter module; drawings, version 2 and every other WPG file through\n"
    "the picture reader and its renderers.\n"
    "\n"
    "  info     describe WPG files: size, bits per pixel, resolution, compression\n"
    "  check    decode every row of WPG files and write nothing\n"
    "  decode   write WPG files as PNG, BMP or Netpbm in the file's own depth and\n"
    "           palette, by the output's extension, or by --format; a drawing\n"
    "           (or any picture other than one version-1 bitmap) is drawn whole,\n"
    "           as a 24-bit raster or as SVG\n"
    "  encode   write PNG, BMP, PNM, PAM, JPEG, GIF, TGA or WPG images as WPG\n"
    "           files\n"
    "\n"
    "Options:\n"
    "  -o, --out-dir DIR  every operand is an input; each output goes to DIR\n"
    "                     (made if missing), named after its input; names that\n"
    "                     collide, in any case, get .2, .3 ... before the extension\n"
    "  --format FORMAT    decode: png, bmp, pnm, ppm, pgm or pbm (default: png\n"
    "                     with -o, otherwise the output's extension); rgb: 24-bit\n"
    "                     colour whatever the palette\n"
    "                     svg: SVG (drawings and every other WPG picture)\n"
    "  --dpi N            decode of a drawing to a raster: N dots per inch\n"
    "                     (default: 96)\n"
    "  --size WxH         decode of a drawing to a raster: W x H pixels\n"
    "  --depth 1|4|8      encode: bits per pixel of the WPG file (default: 8)\n"
    "  --dither           encode: dither when colours must be reduced\n"
    "  --grey             encode: greys only (by luminance)\n"
    "  --colors N         encode: at most N colours (default: all the depth holds)\n"
    "  -j, --jobs N       convert N files at a time (default: the number of\n"
    "                     processors, at most 8; never more than the processors)\n"
    "  -n, --no-clobber   never replace an existing file: skip it, and say so\n"
    "  --force            write an encode output not named .wpg, a decode output\n"
    "                     named .wpg or for another format, or over a read-only file\n"
    "  -v, --verbose      say what was made of each file and what was replaced;\n"
    "                     info: also decode every row and say whether all decode\n"
    "  --json             info and check: print a JSON array\n"
    "  -h, --help         print this help\n"
    "  --version          print the version and the build target\n"
    "  --                 end of options\n"
    "\n"
    "\"-\" as IN or OUT of a single conversion is the standard input or output\n"
    "(decode to \"-\" writes --format, PNG by default).\n"
    "\n"
    "An output is written to a temporary file beside it, which takes its place\n"
    "only when complete; an output is never one of the inputs, a directory or a\n"
    "device. Images are at most 65535 pixels a side.\n"
    "Exit status: 0 when every file went well, 1 when any failed, 2 for a command\n"
    "line that is not understood.\n";

namespace {

bool ParseCount(const std::string& text, int32_t* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string InDirectory(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\') {
        return directory + name;
    }
    return directory + "/" + name;
}

bool NamedWpg(const std::string& path)
{
    return path.size() >= 4 && FoldedCase(path.substr(path.size() - 4)) == ".wpg";
}

// The output's name and the format to write must agree, unless --force.
bool CheckOutputName(CommandLine* line, bool formatGiven, std::string* message)
{
    const std::string& output = line->output;
    if (output == "-") {
        return true;  // the standard output has no name to agree with
    }
    if (line->command == Command::Encode) {
        if (!NamedWpg(output) && !line->force) {
            *message = output + ": encode writes WPG data: name the output .wpg, or give --force";
            return false;
        }
        return true;
    }
    OutputFormat named = FormatOfName(output);
    bool namedSvg = output.size() >= 4 && FoldedCase(output.substr(output.size() - 4)) == ".svg";
    if (line->svg || (namedSvg && !formatGiven)) {
        if (formatGiven && named != OutputFormat::Unknown && !line->force) {
            *message = output + ": the name says " + (FormatExtension(named) + 1) +
                       " but --format is svg: give --force to write it all the same";
            return false;
        }
        line->svg = true;
        return true;
    }
    if (NamedWpg(output) && !line->force) {
        *message = output + ": decode writes PNG, BMP or Netpbm, not WPG: name the output "
                            ".png, .bmp, .pnm, .ppm, .pgm or .pbm, or give --force and --format";
        return false;
    }
    if (!formatGiven) {
        if (named == OutputFormat::Unknown) {
            *message = "cannot tell the output format of '" + output +
                       "': name it .png, .bmp, .pnm, .ppm, .pgm or .pbm, or give --format";
            return false;
        }
        line->format = named;
    } else if (named != OutputFormat::Unknown && named != line->format && !line->force) {
        *message = output + ": the name says " + (FormatExtension(named) + 1) + " but --format is " +
                   (FormatExtension(line->format) + 1) + ": give --force to write it all the same";
        return false;
    }
    return true;
}

bool MakeTasks(CommandLine* line, bool formatGiven, std::string* message)
{
    if (line->inputs.empty()) {
        *message = "no input files given";
        return false;
    }
    if (line->outDir.empty()) {
        if (line->inputs.size() != 2) {
            *message = line->inputs.size() == 1
                           ? "an output file is needed (or -o DIR)"
                           : "several input files need -o DIR (--out-dir)";
            return false;
        }
        line->output = line->inputs[1];
        line->inputs.pop_back();
        if (!CheckOutputName(line, formatGiven, message)) {
            return false;
        }
        line->tasks.push_back(Task{line->inputs[0], line->output});
        return true;
    }
    const std::string extension =
        line->command == Command::Encode ? ".wpg" : line->svg ? ".svg" : FormatExtension(line->format);
    // Outputs whose names differ only in case are one file on Windows and on
    // other case-insensitive file systems, so they collide everywhere.
    std::set<std::string> outputs;
    for (const std::string& input : line->inputs) {
        if (input == "-") {
            *message = "\"-\" (the standard input) goes with a single conversion, not --out-dir";
            return false;
        }
        std::string output = InDirectory(line->outDir, BaseName(input) + extension);
        // Two inputs of one name would write one output; the later one gets
        // ".2" and so on before its extension.
        for (int n = 2; outputs.count(FoldedCase(output)) != 0; ++n) {
            output = InDirectory(line->outDir, BaseName(input) + "." + std::to_string(n) + extension);
        }
        outputs.insert(FoldedCase(output));
        line->tasks.push_back(Task{input, output});
    }
    return true;
}

// The lower-case form of one code point, where the folding covers it.
uint32_t Folded(uint32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) ||
        (c >= 0xFF21 && c <= 0xFF3A)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    if (c == 0x178) {
        return 0xFF;
    }
    // Latin Extended-A: pairs, the capital first; its even letters are
    // capitals from 0x100 to 0x137 and 0x14A to 0x177, its odd ones between.
    bool evenCapitals = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapitals && c % 2 == 0) || (oddCapitals && c % 2 == 1)) {
        return c + 1;
    }
    return c;
}

void AppendUtf8(uint32_t c, std::string* out)
{
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string FoldedCase(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Two- and three-byte sequences may fold; anything else stays as it is.
        auto continuation = [&](size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        if (c >= 0xC2 && c < 0xE0 && continuation(1)) {
            uint32_t point = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            AppendUtf8(Folded(point), &out);
            i += 2;
        } else if (c == 0xEF && continuation(1) && continuation(2)) {
            uint32_t point = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            AppendUtf8(Folded(point), &out);
            i += 3;
        } else {
            out += static_cast<char>(Folded(c) <= 0x7F ? Folded(c) : c);
            ++i;
        }
    }
    return out;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* line,
                      std::string* message)
{
    *line = CommandLine{};
    if (arguments.empty()) {
        *message = "no command given (info, check, decode or encode)";
        return false;
    }
    const std::string& command = arguments[0];
    if (command == "info") {
        line->command = Command::Info;
    } else if (command == "decode") {
        line->command = Command::Decode;
    } else if (command == "encode") {
        line->command = Command::Encode;
    } else if (command == "check") {
        line->command = Command::Check;
    } else if (command == "help" || command == "--help" || command == "-h") {
        line->command = Command::Help;
        return true;
    } else if (command == "--version" || command == "version") {
        line->command = Command::Version;
        return true;
    } else {
        *message = "unknown command '" + command + "' (info, check, decode or encode)";
        return false;
    }

    bool formatGiven = false;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line->inputs.push_back(argument);
            continue;
        }
        const bool converting = line->command == Command::Decode || line->command == Command::Encode;
        // Short flags may come together: -vn.
        if (argument[1] != '-' && argument.size() > 2 &&
            argument.find_first_not_of("vnh", 1) == std::string::npos) {
            for (size_t k = 1; k < argument.size(); ++k) {
                if (argument[k] == 'h') {
                    line->command = Command::Help;
                    return true;
                }
                if (argument[k] == 'n' && !converting) {
                    *message = "unknown option '-n' for " + command;
                    return false;
                }
                (argument[k] == 'v' ? line->verbose : line->noClobber) = true;
            }
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        } else if ((argument.compare(0, 2, "-j") == 0 || argument.compare(0, 2, "-o") == 0) &&
                   argument.size() > 2) {
            value = argument.substr(2);
            argument = argument.substr(0, 2);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (!hasValue) {
                if (i + 1 >= arguments.size()) {
                    *message = "option " + argument + " needs a value";
                    return false;
                }
                value = arguments[++i];
            }
            return true;
        };
        auto flag = [&](bool* target) {
            if (hasValue) {
                *message = "option " + argument + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line->command = Command::Help;
            return true;
        } else if (argument == "--version") {
            line->command = Command::Version;
            return true;
        } else if ((argument == "--json") && (line->command == Command::Info || line->command == Command::Check)) {
            if (!flag(&line->json)) return false;
        } else if (argument == "-v" || argument == "--verbose") {
            if (!flag(&line->verbose)) return false;
        } else if ((argument == "-n" || argument == "--no-clobber") && converting) {
            if (!flag(&line->noClobber)) return false;
        } else if (argument == "--force" && converting) {
            if (!flag(&line->force)) return false;
        } else if (argument == "--dither" && line->command == Command::Encode) {
            if (!flag(&line->dither)) return false;
        } else if ((argument == "--grey" || argument == "--gray") && line->command == Command::Encode) {
            if (!flag(&line->grey)) return false;
        } else if ((argument == "--colors" || argument == "--colours") && line->command == Command::Encode) {
            if (!takeValue()) return false;
            if (!ParseCount(value, &line->colors) || line->colors < 2) {
                *message = "--colors needs a number of colours, 2 or more";
                return false;
            }
        } else if (argument == "--depth" && line->command == Command::Encode) {
            if (!takeValue()) return false;
            if (!ParseCount(value, &line->depth) ||
                (line->depth != 1 && line->depth != 4 && line->depth != 8)) {
                *message = "unsupported depth '" + value + "': WPG files are written at 1, 4 or 8 bits per pixel";
                return false;
            }
        } else if ((argument == "-j" || argument == "--jobs") && (converting || line->command == Command::Check)) {
            if (!takeValue()) return false;
            if (!ParseCount(value, &line->jobs) || line->jobs < 1) {
                *message = "-j needs a number of files at a time, 1 or more";
                return false;
            }
        } else if ((argument == "--out-dir" || argument == "-o") && converting) {
            if (!takeValue()) return false;
            line->outDir = value;
            if (value.empty()) {
                *message = "--out-dir needs a directory";
                return false;
            }
        } else if (argument == "--format" && line->command == Command::Decode) {
            if (!takeValue()) return false;
            if (value == "rgb") {
                line->rgb = true;
                continue;
            }
            if (FoldedCase(value) == "svg") {
                line->svg = true;
                formatGiven = true;
                continue;
            }
            line->format = FormatNamed(value);
            formatGiven = true;
            if (line->format == OutputFormat::Unknown) {
                *message = "unknown output format '" + value + "' (png, bmp, pnm, ppm, pgm, pbm, svg or rgb)";
                return false;
            }
        } else if (argument == "--dpi" && line->command == Command::Decode) {
            if (!takeValue()) return false;
            if (!ParseCount(value, &line->dpi) || line->dpi < 1 || line->dpi > 9600) {
                *message = "--dpi needs a number of dots per inch, 1 to 9600";
                return false;
            }
        } else if (argument == "--size" && line->command == Command::Decode) {
            if (!takeValue()) return false;
            size_t x = value.find_first_of("xX");
            if (x == std::string::npos || !ParseCount(value.substr(0, x), &line->rasterWidth) ||
                !ParseCount(value.substr(x + 1), &line->rasterHeight) || line->rasterWidth < 1 ||
                line->rasterHeight < 1 || line->rasterWidth > 32768 || line->rasterHeight > 32768) {
                *message = "--size needs WxH, each 1 to 32768 pixels";
                return false;
            }
        } else {
            *message = "unknown option '" + arguments[i] + "' for " + command;
            return false;
        }
    }
    if (line->dpi != 0 && line->rasterWidth != 0) {
        *message = "--dpi and --size both give the raster's size: give one of them";
        return false;
    }

    if (line->command == Command::Info || line->command == Command::Check) {
        if (line->inputs.empty()) {
            *message = "no files given";
            return false;
        }
        return true;
    }
    if (line->colors > (int32_t{1} << line->depth)) {
        *message = "--colors " + std::to_string(line->colors) + " does not fit --depth " +
                   std::to_string(line->depth) + " (at most " + std::to_string(int32_t{1} << line->depth) + ")";
        return false;
    }
    return MakeTasks(line, formatGiven, message);
}
