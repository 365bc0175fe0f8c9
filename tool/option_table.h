// The tool's options, described once: the parser (tool/command_line.cpp)
// recognises them from this table, and the --help text, the manual page and
// the bash completion (tool/option_pages.cpp, at build time) are written
// from it, so that none of them can name an option the parser does not take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class OptionId {
    OutDir, Beside, Recursive, Format, Dpi, Size, Depth, Dither, Grey, Colors, Jobs, NoClobber, Force,
    Verbose, Quiet, Json, JsonLines, Help, Version,
};

// Commands, as bits, that an option goes with.
constexpr uint32_t FOR_INFO = 1, FOR_CHECK = 2, FOR_DECODE = 4, FOR_ENCODE = 8;
constexpr uint32_t FOR_CONVERT = FOR_DECODE | FOR_ENCODE;
constexpr uint32_t FOR_ALL = FOR_INFO | FOR_CHECK | FOR_CONVERT;

// What an option's value is, for the completion.
enum class ValueKind { None, Directory, Number, Choice };

struct OptionSpec {
    OptionId id;
    char shortName;          // 0: none
    const char* longName;    // without the dashes
    const char* alias;       // another long name, or null
    const char* valueName;   // "DIR", "N", ...; null for a flag
    ValueKind valueKind;
    const char* choices;     // Choice: the values, separated by spaces
    uint32_t commands;       // FOR_* bits
    const char* help;        // one sentence or two, wrapped where shown
};

extern const OptionSpec OPTIONS[];
extern const size_t OPTION_COUNT;

struct CommandSpec {
    const char* name;
    uint32_t bit;            // FOR_*
    const char* synopsis;    // what follows "wpg NAME"; lines separated by '\n'
    const char* summary;     // one line
};

extern const CommandSpec COMMANDS[];
extern const size_t COMMAND_COUNT;

// The option by its long name or alias (without dashes), or by its short
// name; null when there is none.
const OptionSpec* OptionNamed(const std::string& longName);
const OptionSpec* OptionLettered(char shortName);

// "-o, --out-dir DIR" or "--depth N".
std::string OptionLabel(const OptionSpec& option);

// The --help text.
std::string UsageText();
