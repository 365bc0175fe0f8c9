/*
 * Holds the tables of options and commands, finds options in them and builds the help text from
 * them. The lookups scan OPTIONS and return pointers into it, so a result stays valid for the
 * whole run and is not to be freed. The help text goes through COMMANDS twice, for the usage lines
 * and for the summaries, and then through OPTIONS, so the order of the entries is the order the
 * user sees. The generator of the manual page and the bash completion reads the same tables, which
 * makes the form of each string matter there too.
 */
#include "tool/option_table.h"

#include <cstring>

// A short name of 0 means the option has no letter, and a null alias or value name means it has
// none. Choices are one string separated by spaces and are set only for ValueKind::Choice. Help
// texts are wrapped at spaces, so they hold no line breaks, and they end without a full stop
// because the manual page adds one.
const OptionSpec OPTIONS[] = {
    {OptionId::OutDir, 'o', "out-dir", nullptr, "DIR", ValueKind::Directory, nullptr, FOR_CONVERT,
     "every operand is an input; each output goes to DIR (made if missing), named after its input, "
     "in the input's folder as seen from the current directory (an input outside it goes to DIR "
     "itself); inputs whose outputs would be one file are not converted"},
    {OptionId::Beside, 0, "beside", nullptr, nullptr, ValueKind::None, nullptr, FOR_CONVERT,
     "every operand is an input; each output goes beside its input, named after it"},
    {OptionId::Recursive, 'r', "recursive", nullptr, nullptr, ValueKind::None, nullptr, FOR_INFO | FOR_CHECK,
     "a directory operand stands for the .wpg files in it and in its subdirectories, in name order"},
    {OptionId::Format, 0, "format", nullptr, "FORMAT", ValueKind::Choice, "png bmp pnm ppm pgm pbm svg rgb",
     FOR_DECODE,
     "png, bmp, pnm, ppm, pgm, pbm or svg (default: png with -o, --beside or -, otherwise the output's "
     "extension); rgb: 24-bit colour whatever the palette; svg: the whole picture as SVG"},
    {OptionId::Dpi, 0, "dpi", nullptr, "N", ValueKind::Number, nullptr, FOR_DECODE,
     "a drawing (any picture other than one version-1 bitmap) drawn as a raster at N dots per inch "
     "(default: 96)"},
    {OptionId::Size, 0, "size", nullptr, "WxH", ValueKind::Number, nullptr, FOR_DECODE,
     "a drawing drawn as a raster of W x H pixels"},
    {OptionId::Depth, 0, "depth", nullptr, "1|4|8", ValueKind::Choice, "1 4 8", FOR_ENCODE,
     "bits per pixel of the WPG file (default: the smallest that holds the input's colours exactly, "
     "8 when none does; a WPG input keeps its own)"},
    {OptionId::Dither, 0, "dither", nullptr, nullptr, ValueKind::None, nullptr, FOR_ENCODE,
     "dither when colours must be reduced"},
    {OptionId::Grey, 0, "grey", "gray", nullptr, ValueKind::None, nullptr, FOR_ENCODE,
     "greys only (by luminance)"},
    {OptionId::Colors, 0, "colors", "colours", "N", ValueKind::Number, nullptr, FOR_ENCODE,
     "at most N colours (default: all the depth holds)"},
    {OptionId::Jobs, 'j', "jobs", nullptr, "N", ValueKind::Number, nullptr, FOR_CHECK | FOR_CONVERT,
     "work on N files at a time, or on one file to encode with N threads (default: the number of "
     "processors, at most 8; never more than the processors)"},
    {OptionId::NoClobber, 'n', "no-clobber", nullptr, nullptr, ValueKind::None, nullptr, FOR_CONVERT,
     "never replace an existing file: skip it, and say so"},
    {OptionId::Force, 0, "force", nullptr, nullptr, ValueKind::None, nullptr, FOR_CONVERT,
     "write an encode output not named .wpg, a decode output named .wpg or for another format, "
     "over a read-only file, or to a terminal"},
    {OptionId::Verbose, 'v', "verbose", nullptr, nullptr, ValueKind::None, nullptr,
     FOR_INFO | FOR_CHECK | FOR_CONVERT,
     "say what was made of each file and what was replaced, and end a batch with a summary line; "
     "info: also decode every row and say whether all decode; check: every finding of the picture "
     "reader and what it skipped"},
    {OptionId::Quiet, 'q', "quiet", nullptr, nullptr, ValueKind::None, nullptr, FOR_ALL,
     "no progress line and no summary on the standard error"},
    {OptionId::Json, 0, "json", nullptr, nullptr, ValueKind::None, nullptr, FOR_ALL,
     "print the results as one JSON array, an object per file"},
    {OptionId::JsonLines, 0, "json-lines", nullptr, nullptr, ValueKind::None, nullptr, FOR_ALL,
     "print the results as JSON Lines, an object per file on a line of its own"},
    {OptionId::Help, 'h', "help", nullptr, nullptr, ValueKind::None, nullptr, FOR_ALL, "print this help"},
    {OptionId::Version, 0, "version", nullptr, nullptr, ValueKind::None, nullptr, FOR_ALL,
     "print the version and the build target"},
};
// Counted here, where the length of the array is known; the page generator loops up to it.
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

// A newline in a synopsis separates two forms of the command, and each form becomes a usage line
// of its own. Summaries are wrapped at spaces and hold no newline.
const CommandSpec COMMANDS[] = {
    {"info", FOR_INFO, "[-v] [-r] [--json|--json-lines] FILE...",
     "describe WPG files: size, bits per pixel, resolution, compression"},
    {"check", FOR_CHECK, "[-v] [-r] [-j N] [--json|--json-lines] FILE...",
     "decode every row of WPG files and write nothing"},
    {"decode", FOR_DECODE,
     "[OPTIONS] IN.wpg OUT.png|.bmp|.pnm|.ppm|.pgm|.pbm|.svg\n[OPTIONS] IN.wpg... -o DIR | --beside",
     "write WPG files as PNG, BMP or Netpbm in the file's own depth and palette; a drawing (or any "
     "picture other than one version-1 bitmap) is drawn whole, as a 24-bit raster or as SVG"},
    {"encode", FOR_ENCODE, "[OPTIONS] IN OUT.wpg\n[OPTIONS] IN... -o DIR | --beside",
     "write PNG, BMP, PNM, PAM, JPEG, GIF, TGA or WPG images as WPG files"},
};
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// Takes the name without its leading dashes and wants the whole of it: "colours" finds the entry
// of "colors", while "col" finds nothing and gives null.
const OptionSpec* OptionNamed(const std::string& longName)
{
    for (const OptionSpec& option : OPTIONS) {
        // The alias is tested for null first, since comparing a std::string with a null pointer is
        // undefined.
        if (longName == option.longName || (option.alias != nullptr && longName == option.alias)) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* OptionLettered(char shortName)
{
    for (const OptionSpec& option : OPTIONS) {
        // Without the test for 0, a zero character would match the first entry that has no letter,
        // which is "beside".
        if (option.shortName != 0 && option.shortName == shortName) {
            return &option;
        }
    }
    return nullptr;
}

// Gives "-o, --out-dir DIR" for an option with a letter and a value, and "--dither" for one with
// neither. The alias is not part of the label.
std::string OptionLabel(const OptionSpec& option)
{
    std::string label;
    if (option.shortName != 0) {
        label = std::string("-") + option.shortName + ", ";
    }
    label += std::string("--") + option.longName;
    if (option.valueName != nullptr) {
        label += std::string(" ") + option.valueName;
    }
    return label;
}

namespace {

// text wrapped to lines of at most width characters, each but the first
// indented by indent spaces.
std::string Wrapped(const std::string& text, size_t indent, size_t width)
{
    std::string out;
    // The caller has already filled the first line up to indent, so counting starts there and not
    // at 0.
    size_t column = indent;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. With a width of 79, a word of 8 characters still
        // fits at column 70, since 70 + 1 + 8 = 79, and one of 9 goes to the next line. The first
        // word on a line is never moved, so a word too long for the width stands uncut on its own
        // line.
        if (column > indent && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Steps over the space; after the last word this passes the size of the text and ends the
        // loop.
        at = end + 1;
    }
    return out;
}

// Gives the prefix of an option's help, such as "info, check: ", or nothing when the option goes
// with every command.
std::string CommandsOf(uint32_t bits)
{
    if (bits == FOR_ALL) return "";
    std::string names;
    for (const CommandSpec& command : COMMANDS) {
        if ((bits & command.bit) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(command.name);
        }
    }
    return names + ": ";
}

}  // namespace

std::string UsageText()
{
    std::string text;
    // Only the very first usage line carries "usage: "; the others get seven spaces, the same
    // width, so that the forms line up.
    bool first = true;
    for (const CommandSpec& command : COMMANDS) {
        const char* at = command.synopsis;
        while (*at != 0) {
            const char* end = std::strchr(at, '\n');
            if (end == nullptr) end = at + std::strlen(at);
            text += std::string(first ? "usage: " : "       ") + "wpg " + command.name + " " +
                    std::string(at, end) + "\n";
            first = false;
            // Skips the newline between two forms but stays on the terminating zero, which ends
            // the loop.
            at = *end == 0 ? end : end + 1;
        }
    }
    text += "       wpg --help | --version\n\n"
            "Describes, checks, decodes and encodes WPG files: version 1 bitmaps through\n"
            "the WPG filter module; drawings, version 2 and every other WPG file through\n"
            "the picture reader and its renderers.\n\n";
    for (const CommandSpec& command : COMMANDS) {
        std::string name = std::string("  ") + command.name;
        // Summaries start at column 11: "  decode" has 8 characters and gets 3 spaces. The
        // subtraction is unsigned, so a command name may have at most 9 characters; a longer one
        // would wrap round to a huge count.
        text += name + std::string(11 - name.size(), ' ') + Wrapped(command.summary, 11, 79) + "\n";
    }
    text += "\nOptions:\n";
    for (const OptionSpec& option : OPTIONS) {
        std::string label = "  " + OptionLabel(option);
        // Help starts at column 21, at least two spaces after the label. "  -o, --out-dir DIR" has
        // 19 characters and gets 2 spaces; a label of 20 or more would put its help on the next
        // line, indented by 21.
        label += label.size() < 20 ? std::string(21 - label.size(), ' ') : "\n" + std::string(21, ' ');
        // The command names are joined to the help before wrapping, so that they count towards the
        // line width.
        text += label + Wrapped(CommandsOf(option.commands) + option.help, 21, 79) + "\n";
    }
    text += "  --                 end of options\n"
            "\n"
            "\"-\" as IN or OUT of a single conversion, or as a FILE of info and check, is\n"
            "the standard input or output (decode to \"-\" writes --format, PNG by default).\n"
            "\n"
            "An output is written to a temporary file beside it, which takes its place\n"
            "only when complete; an output is never one of the inputs, a directory or a\n"
            "device. Images are at most 65535 pixels a side.\n"
            "Exit status: 0 when every file went well, 1 when any failed, 2 for a command\n"
            "line that is not understood.\n";
    return text;
}
