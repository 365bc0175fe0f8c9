// The tool's command line, from the options of tool/option_table.h:
//
//   wpg info [-v] [-r] [--json|--json-lines] FILE...
//   wpg check [-v] [-r] [-j N] [--json|--json-lines] FILE...
//   wpg decode [OPTIONS] IN.wpg OUT.(png|bmp|pnm|ppm|pgm|pbm|svg) [--dpi N | --size WxH]
//   wpg decode [OPTIONS] IN.wpg... (-o DIR | --beside)
//   wpg encode [OPTIONS] IN OUT.wpg
//   wpg encode [OPTIONS] IN... (-o DIR | --beside)
//   wpg --help | --version
//
// Options may stand anywhere after the command; "--" ends them; short ones
// may come together (-vn, -j4, -oDIR). UsageText (tool/option_table.h) is
// the --help text.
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
    std::string clash;      // not empty: another input's output is this one's too; why it is not made
};

struct CommandLine {
    Command command = Command::None;
    std::vector<std::string> inputs;
    std::string output;         // the second operand of a single decode or encode
    std::string outDir;         // --out-dir
    bool beside = false;        // --beside: each output beside its input
    bool recursive = false;     // -r: info and check walk directories
    int32_t depth = 0;          // --depth; 0: the smallest that holds the colours
    bool dither = false;        // --dither
    bool grey = false;          // --grey
    int32_t colors = 0;         // --colors; 0: the depth's maximum
    bool json = false;          // --json
    bool jsonLines = false;     // --json-lines
    bool verbose = false;       // -v
    bool quiet = false;         // -q: no progress, no summary
    int32_t jobs = 0;           // -j; 0: min(processors, 8)
    OutputFormat format = OutputFormat::Png;  // --format, or the output's name
    bool rgb = false;           // --format rgb: 24-bit colour whatever the palette
    std::vector<Task> tasks;    // decode and encode: what to make from what
    std::vector<Task> allTasks; // the tasks before tool/output_checks.h took any out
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

// The name of an output made from input with extension (".wpg") under
// -o directory: the input's folder as seen from the current directory is
// kept below directory, and an input outside it goes to directory itself.
std::string OutputUnder(const std::string& directory, const std::string& input, const std::string& extension);

// Whether any JSON is asked for.
inline bool WantsJson(const CommandLine& line)
{
    return line.json || line.jsonLines;
}
