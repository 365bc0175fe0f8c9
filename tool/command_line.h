// The tool's command line:
//
//   wpg info [--json] FILE...
//   wpg check [--json] [-j N] FILE...
//   wpg decode IN.wpg OUT.(png|bmp|pnm|ppm|pgm|pbm) [--format rgb]
//   wpg decode IN.wpg... --out-dir DIR [--format png|bmp|pnm|ppm|pgm|pbm] [--format rgb] [-j N]
//   wpg encode IN OUT.wpg [--depth 1|4|8] [--dither]
//   wpg encode IN... --out-dir DIR [--depth 1|4|8] [--dither] [-j N]
//   (encode also takes --grey and --colors N; "-" as a single conversion's
//   IN or OUT is the standard input or output)
//
// Options may stand anywhere after the command; "--" ends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/image_output.h"

enum class Command { None, Help, Info, Decode, Encode, Check };

struct Task {
    std::string input;
    std::string output;
};

struct CommandLine {
    Command command = Command::None;
    std::vector<std::string> inputs;
    std::string output;         // the second operand of a single decode or encode
    std::string outDir;         // --out-dir
    int32_t depth = 8;          // --depth
    bool dither = false;        // --dither
    bool grey = false;          // --grey
    int32_t colors = 0;         // --colors; 0: the depth's maximum
    bool json = false;          // --json
    bool verbose = false;       // -v
    int32_t jobs = 0;           // -j; 0: one per processor
    OutputFormat format = OutputFormat::Png;  // --format, for --out-dir decodes
    bool rgb = false;           // --format rgb: 24-bit colour whatever the palette
    std::vector<Task> tasks;    // decode and encode: what to make from what
};

// False with a message when the command line is not usable.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* line,
                      std::string* message);

extern const char USAGE[];
