// The tool's command line:
//
//   wpg info [-v] [--json] FILE...
//   wpg check [--json] [-j N] FILE...
//   wpg decode [OPTIONS] IN.wpg OUT.(png|bmp|pnm|ppm|pgm|pbm|svg) [--format rgb]
//              [--dpi N | --size WxH]
//   wpg decode [OPTIONS] IN.wpg... -o DIR [--format png|bmp|pnm|ppm|pgm|pbm] [--format rgb]
//   wpg encode [OPTIONS] IN OUT.wpg [--depth 1|4|8] [--dither]
//   wpg encode [OPTIONS] IN... -o DIR [--depth 1|4|8] [--dither]
//   wpg --help | --version
//   (encode also takes --grey and --colors N; "-" as a single conversion's
//   IN or OUT is the standard input or output)
//
// Options may stand anywhere after the command; "--" ends them. USAGE is the
// --help text, which lists them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/image_output.h"

enum class Command { None, Help, Info, Decode, Encode, Check, Version };

struct Task {
    std::string input;
    std::string output;
    bool replaces = false;  // the output exists and is to be replaced (tool/output_checks.h)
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
    int32_t jobs = 0;           // -j; 0: min(processors, 8)
    OutputFormat format = OutputFormat::Png;  // --format, or the output's name
    bool rgb = false;           // --format rgb: 24-bit colour whatever the palette
    std::vector<Task> tasks;    // decode and encode: what to make from what
    bool noClobber = false;     // -n: never replace an existing file
    bool force = false;         // --force: an output name that does not fit, a read-only file
    bool svg = false;           // decode: the output is SVG (.svg, or --format svg)
    int32_t dpi = 0;            // decode --dpi: raster of a drawing at N dots per inch; 0: 96
    int32_t rasterWidth = 0;    // decode --size WxH: raster of a drawing at this size
    int32_t rasterHeight = 0;
};

// False with a message when the command line is not usable.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine* line,
                      std::string* message);

// Text folded to one case, for comparing file names as a case-insensitive
// file system does (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; other text as it stands).
std::string FoldedCase(const std::string& text);

extern const char USAGE[];
