/*
 * Turns the tool's arguments into a CommandLine, or returns false with a message. ParseCommandLine
 * picks the command, walks the options and operands, and only then tests options against each
 * other, so their order on the command line does not matter there. For info and check the operands
 * stay as inputs; for decode and encode MakeTasks pairs each input with an output, the output's
 * name settling the format when --format does not. Paths are worked out as text, and FoldedCase
 * decides which names count as the same file.
 */
#include "tool/command_line.h"

#include <cstdlib>
#include <map>
#include <set>

#include "tool/option_table.h"

namespace {

// Takes digits only, so signs, spaces and an empty text are refused. Nine digits give at most
// 999999999, which fits an int32_t, so the conversion cannot overflow. On failure *value keeps
// what it held.
bool ParseCount(const std::string& text, int32_t* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// The name without its folder and its last extension: "in/a.tar.gz" gives "a.tar". A dot in first
// place does not start an extension, so ".wpg" stays ".wpg" instead of becoming empty.
std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Outside Windows a backslash is an ordinary character of a file name, so there it does not divide
// the folders that OutputUnder walks.
bool IsSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The folder part of a path, "" for a bare name.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    // The separator stays at the end, so InDirectory adds none, and "/a.wpg" gives "/" and not "",
    // which would mean the current directory.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An empty directory gives the bare name back; a "/" put before it would make the path absolute.
std::string InDirectory(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory.back() == '/' || directory.back() == '\\') {
        return directory + name;
    }
    return directory + "/" + name;
}

bool NamedWpg(const std::string& path)
{
    // The length is tested first because size() - 4 would wrap round for a shorter name and substr
    // would then throw.
    return path.size() >= 4 && FoldedCase(path.substr(path.size() - 4)) == ".wpg";
}

// The output's name and the format to write must agree, unless --force.
bool CheckOutputName(CommandLine* line, bool formatGiven, std::string* message)
{
    const std::string& output = line->output;
    // For decode the format then stays what --format gave, or the PNG that CommandLine starts
    // with.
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
    // Only a --format that names a raster format contradicts an .svg name; without --format the
    // name itself selects SVG below. In the messages, + 1 steps over the dot of the extension.
    if (namedSvg && formatGiven && !line->svg && !line->force) {
        *message = output + ": the name says svg but --format is " + (FormatExtension(line->format) + 1) +
                   ": give --force to write it all the same";
        return false;
    }
    if (line->svg || (namedSvg && !formatGiven)) {
        // Only a name of a known raster format is a contradiction here: --format svg with an
        // ending that FormatOfName does not know is accepted.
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
    // Without --format the name is the only source of the format, so --force does not help with an
    // unknown ending. With --format, an unknown ending is accepted and only a known, different one
    // needs --force: --format png with out.bmp is refused without it.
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

// Works in two ways. Without -o and --beside there must be exactly two operands, input and output,
// and one task results. Otherwise every operand is an input and its output name is derived from
// it.
bool MakeTasks(CommandLine* line, bool formatGiven, std::string* message)
{
    if (line->inputs.empty()) {
        *message = "no input files given";
        return false;
    }
    if (line->beside && !line->outDir.empty()) {
        *message = "--beside and -o DIR each say where the outputs go: give one of them";
        return false;
    }
    if (line->outDir.empty() && !line->beside) {
        if (line->inputs.size() != 2) {
            *message = line->inputs.size() == 1
                           ? "an output file is needed (or -o DIR, or --beside)"
                           : "several input files need -o DIR (--out-dir) or --beside";
            return false;
        }
        line->output = line->inputs[1];
        // The output was gathered as an operand like any other; once it is taken off, inputs holds
        // only what is to be read.
        line->inputs.pop_back();
        if (!CheckOutputName(line, formatGiven, message)) {
            return false;
        }
        if (line->output == "-" && WantsJson(*line)) {
            *message = "the JSON result and the output cannot both go to the standard output";
            return false;
        }
        line->tasks.push_back(Task{line->inputs[0], line->output, false, {}});
        return true;
    }
    // svg is asked before format because --format svg sets only the flag and leaves format as it
    // was, which would give ".png" by default.
    const std::string extension =
        line->command == Command::Encode ? ".wpg" : line->svg ? ".svg" : FormatExtension(line->format);
    // Each input once, however often it is named.
    std::set<std::string> seen;
    for (const std::string& input : line->inputs) {
        if (input == "-") {
            *message = "\"-\" (the standard input) goes with a single conversion, not -o DIR or --beside";
            return false;
        }
        // Names are compared as spelled. With -o, "a.bmp" and "./a.bmp" are therefore two tasks
        // with one output, and the clash test below catches them.
        if (!seen.insert(input).second) {
            continue;
        }
        std::string output = line->beside ? InDirectory(FolderOf(input), BaseName(input) + extension)
                                          : OutputUnder(line->outDir, input, extension);
        line->tasks.push_back(Task{input, output, false, {}});
    }
    // Inputs whose outputs would be one file, also where names differ only
    // in case (one file on Windows and on other case-insensitive file
    // systems), are none of them converted: which one won would depend on
    // the order of the operands.
    std::map<std::string, std::vector<size_t>> byOutput;
    // Grouped by folded name, as indexes into tasks: a.bmp and A.png encoded with -o out give
    // out/a.wpg and out/A.wpg, which share one key and so both clash.
    for (size_t i = 0; i < line->tasks.size(); ++i) {
        byOutput[FoldedCase(line->tasks[i].output)].push_back(i);
    }
    for (const auto& [name, tasks] : byOutput) {
        if (tasks.size() < 2) continue;
        for (size_t i : tasks) {
            std::string others;
            for (size_t k : tasks) {
                if (k != i) others += (others.empty() ? "" : ", ") + line->tasks[k].input;
            }
            line->tasks[i].clash = "its output " + line->tasks[i].output + " would also be that of " + others +
                                   ": none of them is converted (rename one, or convert them apart)";
        }
    }
    // Clashing tasks stay in the list and this still succeeds: RunConversions fails each of them
    // with its clash text, while the other tasks are converted.
    return true;
}

// The lower-case form of one code point, where the folding covers it.
uint32_t Folded(uint32_t c)
{
    // In these ranges the small letter lies 0x20 above its capital, as 0xC4 goes to 0xE4. 0xD7 is
    // the multiplication sign and 0x3A2 is unassigned, so neither has a small form.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) ||
        (c >= 0xFF21 && c <= 0xFF3A)) {
        return c + 0x20;
    }
    // This Cyrillic block lies before the main capitals and its small letters after the main small
    // ones, hence the other distance: 0x401 goes to 0x451.
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    // The capital y with diaeresis has its small form back in Latin-1, so it fits neither the
    // pairs below nor a fixed distance.
    if (c == 0x178) {
        return 0xFF;
    }
    // Latin Extended-A: pairs, the capital first; its even letters are
    // capitals from 0x100 to 0x137 and 0x14A to 0x177, its odd ones between.
    bool evenCapitals = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // The parity test keeps small letters as they are: 0x139 becomes 0x13A, but 0x13A stays.
    // Without it a second folding would move the letter on to the next pair.
    if ((evenCapitals && c % 2 == 0) || (oddCapitals && c % 2 == 1)) {
        return c + 1;
    }
    return c;
}

// Writes one to three bytes, enough for code points up to 0xFFFF; FoldedCase decodes nothing
// longer. For example 0xE4 becomes 0xC3 0xA4.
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

// With directory "out", input "a/./b/../c/x.bmp" and ".wpg", the folders left are a and c, and the
// result is "out/a/c/x.wpg". An input such as "../x.bmp" goes to "out/x.wpg", so no output climbs
// out of directory through the input's "..".
std::string OutputUnder(const std::string& directory, const std::string& input, const std::string& extension)
{
    // The input's folders, lexically: "." goes, ".." takes the folder
    // before it back; an absolute path, or a ".." past the start, is
    // outside the current directory.
    std::vector<std::string> folders;
    bool outside = !input.empty() && IsSeparator(input[0]);
#if defined(_WIN32)
    // A drive letter counts as outside even without a separator after it, as in "C:x.bmp".
    outside = outside || (input.size() >= 2 && input[1] == ':');
#endif
    size_t at = 0;
    while (!outside) {
        size_t end = at;
        while (end < input.size() && !IsSeparator(input[end])) ++end;
        if (end >= input.size()) break;  // the last part is the file's name
        std::string part = input.substr(at, end - at);
        if (part == "..") {
            if (folders.empty()) {
                outside = true;
            } else {
                folders.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            // Empty parts come from doubled separators, as in "a//b", and add no folder.
            folders.push_back(part);
        }
        at = end + 1;
    }
    std::string output = directory;
    // Once the input proves to be outside, the folders gathered up to then are dropped too.
    if (!outside) {
        for (const std::string& folder : folders) {
            output = InDirectory(output, folder);
        }
    }
    return InDirectory(output, BaseName(input) + extension);
}

std::string FoldedCase(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Two- and three-byte sequences may fold; anything else stays as it is.
        auto continuation = [&](size_t k) {
            // The bound is tested before the byte is read, so a sequence cut off at the end of the
            // text is not decoded.
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        // Lead bytes 0xC0 and 0xC1 are left out because they begin only overlong forms. Capital a
        // with diaeresis, 0xC3 0x84, decodes to 0xC4, folds to 0xE4 and is written as 0xC3 0xA4.
        if (c >= 0xC2 && c < 0xE0 && continuation(1)) {
            uint32_t point = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            AppendUtf8(Folded(point), &out);
            // Of the three-byte sequences only those starting with 0xEF are decoded, as the
            // full-width letters lie there.
            i += 2;
        } else if (c == 0xEF && continuation(1) && continuation(2)) {
            uint32_t point = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            AppendUtf8(Folded(point), &out);
            i += 3;
        } else {
            // A byte above 0x7F that reaches this point is part of a sequence not decoded, not a
            // code point. Folding it as one would turn a lone 0xC4 into 0xE4 and damage the name.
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

    // Help and version have returned by now, so what remains after the three tests is encode.
    uint32_t commandBit = line->command == Command::Info     ? FOR_INFO
                          : line->command == Command::Check  ? FOR_CHECK
                          : line->command == Command::Decode ? FOR_DECODE
                                                             : FOR_ENCODE;
    // Kept apart from line->format, whose PNG default looks the same as --format png. --format rgb
    // leaves it false, so the output's name still chooses the file format.
    bool formatGiven = false;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The length test makes a lone "-", a standard stream, an operand and not an option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line->inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The options of this argument: one long option, or short ones
        // together, the last of which may take the rest as its value.
        size_t letter = 1;
        // For "-vj4" the first round takes v as a flag; the second finds that j wants a value,
        // takes "4" and moves letter to the end. A long option needs one round.
        while (true) {
            const OptionSpec* option = nullptr;
            std::string spelled;
            std::string value;
            bool hasValue = false;
            if (argument[1] == '-') {
                size_t equals = argument.find('=');
                spelled = argument.substr(0, equals);
                option = OptionNamed(spelled.substr(2));
                // "--name=" counts as having a value, an empty one, so the next argument is not
                // taken in its place.
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                    hasValue = true;
                }
            } else {
                spelled = std::string("-") + argument[letter];
                option = OptionLettered(argument[letter]);
                ++letter;
                if (option != nullptr && option->valueName != nullptr && letter < argument.size()) {
                    value = argument.substr(letter);
                    hasValue = true;
                    letter = argument.size();
                }
            }
            // An option that exists but belongs to another command is refused in the same way as
            // one that does not exist.
            if (option == nullptr || (option->commands & commandBit) == 0) {
                *message = "unknown option '" + spelled + "' for " + command;
                return false;
            }
            if (option->valueName == nullptr && hasValue) {
                *message = "option " + spelled + " takes no value";
                return false;
            }
            if (option->valueName != nullptr && !hasValue) {
                if (i + 1 >= arguments.size()) {
                    *message = "option " + spelled + " needs a value";
                    return false;
                }
                // Stepping i keeps the value from being read again as an operand or option; it is
                // taken even when it starts with "-".
                value = arguments[++i];
            }
            switch (option->id) {
            case OptionId::Help: line->command = Command::Help; return true;
            case OptionId::Version: line->command = Command::Version; return true;
            case OptionId::OutDir:
                line->outDir = value;
                // MakeTasks reads an empty outDir as no -o at all, so an empty value must not get
                // through.
                if (value.empty()) {
                    *message = "--out-dir needs a directory";
                    return false;
                }
                break;
            case OptionId::Beside: line->beside = true; break;
            case OptionId::Recursive: line->recursive = true; break;
            case OptionId::Format:
                if (value == "rgb") {
                    line->rgb = true;
                    break;
                }
                formatGiven = true;
                if (FoldedCase(value) == "svg") {
                    line->svg = true;
                    break;
                }
                line->format = FormatNamed(value);
                if (line->format == OutputFormat::Unknown) {
                    *message = "unknown output format '" + value + "' (png, bmp, pnm, ppm, pgm, pbm, svg or rgb)";
                    return false;
                }
                break;
            case OptionId::Dpi:
                if (!ParseCount(value, &line->dpi) || line->dpi < 1 || line->dpi > 9600) {
                    *message = "--dpi needs a number of dots per inch, 1 to 9600";
                    return false;
                }
                break;
            case OptionId::Size: {
                size_t x = value.find_first_of("xX");
                // "640x480" splits at index 3 into 640 and 480. A second x, as in "1x2x3", stays
                // in the height part, where ParseCount refuses it.
                if (x == std::string::npos || !ParseCount(value.substr(0, x), &line->rasterWidth) ||
                    !ParseCount(value.substr(x + 1), &line->rasterHeight) || line->rasterWidth < 1 ||
                    line->rasterHeight < 1 || line->rasterWidth > 32768 || line->rasterHeight > 32768) {
                    *message = "--size needs WxH, each 1 to 32768 pixels";
                    return false;
                }
                break;
            }
            case OptionId::Depth:
                if (!ParseCount(value, &line->depth) ||
                    (line->depth != 1 && line->depth != 4 && line->depth != 8)) {
                    *message = "unsupported depth '" + value + "': WPG files are written at 1, 4 or 8 bits per pixel";
                    return false;
                }
                break;
            case OptionId::Dither: line->dither = true; break;
            case OptionId::Grey: line->grey = true; break;
            case OptionId::Colors:
                // The upper limit has to wait until all arguments are read, since --depth may
                // follow.
                if (!ParseCount(value, &line->colors) || line->colors < 2) {
                    *message = "--colors needs a number of colours, 2 or more";
                    return false;
                }
                break;
            case OptionId::Jobs:
                if (!ParseCount(value, &line->jobs) || line->jobs < 1) {
                    *message = "-j needs a number of files at a time, 1 or more";
                    return false;
                }
                break;
            case OptionId::NoClobber: line->noClobber = true; break;
            case OptionId::Force: line->force = true; break;
            case OptionId::Verbose: line->verbose = true; break;
            case OptionId::Quiet: line->quiet = true; break;
            case OptionId::Json: line->json = true; break;
            case OptionId::JsonLines: line->jsonLines = true; break;
            }
            if (argument[1] == '-' || letter >= argument.size()) {
                break;
            }
        }
    }
    if (line->json && line->jsonLines) {
        *message = "--json and --json-lines are two forms of one output: give one of them";
        return false;
    }
    // Zero stands for not given in both fields, which holds because the options themselves accept
    // nothing below 1.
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
    // Depth 4 holds 1 << 4 = 16 colours, so --colors 17 is refused and 16 passes. Without --depth
    // there is no limit to test yet: the depth is chosen when the input is read.
    if (line->depth != 0 && line->colors > (int32_t{1} << line->depth)) {
        *message = "--colors " + std::to_string(line->colors) + " does not fit --depth " +
                   std::to_string(line->depth) + " (at most " + std::to_string(int32_t{1} << line->depth) + ")";
        return false;
    }
    return MakeTasks(line, formatGiven, message);
}
