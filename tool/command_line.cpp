#include "tool/command_line.h"

#include <cstdlib>
#include <set>

const char USAGE[] =
    "usage: wpg info [--json] FILE...\n"
    "       wpg check [--json] [-j N] FILE...\n"
    "       wpg decode IN.wpg OUT.png|.bmp|.pnm|.ppm|.pgm|.pbm [--format rgb]\n"
    "       wpg decode IN.wpg... --out-dir DIR [--format png|bmp|pnm|ppm|pgm|pbm]\n"
    "                  [--format rgb] [-j N]\n"
    "       wpg encode IN OUT.wpg [--depth 1|4|8] [--dither] [--grey] [--colors N]\n"
    "       wpg encode IN... --out-dir DIR [--depth 1|4|8] [--dither] [--grey] [--colors N] [-j N]\n"
    "Encode reads PNG, BMP, PNM, PAM, JPEG, GIF, TGA and WPG; depth 8 is the\n"
    "default. \"-\" as IN or OUT of a single conversion is the standard input\n"
    "or output (decode to \"-\" writes --format, PNG by default).\n"
    "Decode keeps the file's depth and palette; --format rgb writes 24-bit colour.\n"
    "Check decodes every row and writes nothing.\n"
    "-j N runs N files at a time (default: one per processor); -v tells what\n"
    "was made of each file.\n";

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

bool MakeTasks(CommandLine* line, std::string* message)
{
    if (line->inputs.empty()) {
        *message = "no input files given";
        return false;
    }
    if (line->outDir.empty()) {
        if (line->inputs.size() != 2) {
            *message = line->inputs.size() == 1
                           ? "an output file is needed (or --out-dir DIR)"
                           : "several input files need --out-dir DIR";
            return false;
        }
        line->output = line->inputs[1];
        line->inputs.pop_back();
        line->tasks.push_back(Task{line->inputs[0], line->output});
        if (line->command == Command::Decode && line->output == "-") {
            return true;  // the standard output takes --format, PNG by default
        }
        if (line->command == Command::Decode) {
            line->format = FormatOfName(line->output);
            if (line->format == OutputFormat::Unknown) {
                *message = "cannot tell the output format of '" + line->output +
                           "': name it .png, .bmp, .pnm, .ppm, .pgm or .pbm";
                return false;
            }
        }
        return true;
    }
    const std::string extension =
        line->command == Command::Encode ? ".wpg" : FormatExtension(line->format);
    std::set<std::string> outputs;
    for (const std::string& input : line->inputs) {
        if (input == "-") {
            *message = "\"-\" (the standard input) goes with a single conversion, not --out-dir";
            return false;
        }
        std::string output = InDirectory(line->outDir, BaseName(input) + extension);
        // Two inputs of one name would write one output; the later one gets
        // ".2" and so on before its extension.
        for (int n = 2; outputs.count(output) != 0; ++n) {
            output = InDirectory(line->outDir, BaseName(input) + "." + std::to_string(n) + extension);
        }
        outputs.insert(output);
        line->tasks.push_back(Task{input, output});
    }
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* line,
                      std::string* message)
{
    *line = CommandLine{};
    if (arguments.empty()) {
        *message = "no command given";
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
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            hasValue = true;
        } else if (argument.compare(0, 2, "-j") == 0 && argument.size() > 2) {
            value = argument.substr(2);
            argument = "-j";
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
        const bool converting = line->command == Command::Decode || line->command == Command::Encode;
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line->command = Command::Help;
            return true;
        } else if ((argument == "--json") && (line->command == Command::Info || line->command == Command::Check)) {
            if (!flag(&line->json)) return false;
        } else if (argument == "-v" || argument == "--verbose") {
            if (!flag(&line->verbose)) return false;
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
            line->format = FormatNamed(value);
            formatGiven = true;
            if (line->format == OutputFormat::Unknown) {
                *message = "unknown output format '" + value + "' (png, bmp, pnm, ppm, pgm, pbm or rgb)";
                return false;
            }
        } else {
            *message = "unknown option '" + arguments[i] + "' for " + command;
            return false;
        }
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
    const bool toStandardOutput = line->outDir.empty() && line->inputs.size() == 2 && line->inputs[1] == "-";
    if (formatGiven && line->outDir.empty() && !toStandardOutput) {
        *message = "--format goes with --out-dir; otherwise the output's name gives the format";
        return false;
    }
    return MakeTasks(line, message);
}
