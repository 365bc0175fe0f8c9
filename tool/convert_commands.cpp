// wpg decode and wpg encode, over one file or a batch.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/wpg_host.h"
#include "tool/batch.h"
#include "tool/commands.h"
#include "tool/image_input.h"
#include "tool/image_output.h"
#include "tool/picture_decode.h"
#include "tool/standard_streams.h"

using namespace wpghost;

namespace {

// --out-dir is made when it is missing.
bool MakeOutputDirectory(const CommandLine& line)
{
    if (line.outDir.empty()) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(reinterpret_cast<const char8_t*>(line.outDir.c_str()), error);
    if (error) {
        std::fprintf(stderr, "wpg: cannot create the directory '%s': %s\n", line.outDir.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// How an output takes an existing file's place: -n keeps it, --force
// replaces a read-only one. The scratch file behind "-" is always replaced,
// and not flushed to disk.
ReplacePolicy OutputPolicy(const CommandLine& line, const Task& task)
{
    bool scratch = IsStandardStream(task.output);
    ReplacePolicy policy;
    policy.keepExisting = line.noClobber && !scratch;
    policy.replaceReadOnly = line.force;
    policy.flushToDisk = !scratch;
    return policy;
}

std::string ReplacedNote(const Task& task)
{
    return task.replaces ? " (replaced the existing file)" : "";
}

// A report line would mix with a file sent to the standard output: it goes
// to the standard error then.
void ReportBesideStandardOutput(const StandardStreams& streams, std::string* text)
{
    if (streams.toStandardOutput) {
        std::fprintf(stderr, "%s\n", text->c_str());
        text->clear();
    }
}

std::vector<std::string> InputNames(const CommandLine& line)
{
    std::vector<std::string> names;
    for (const Task& task : line.tasks) {
        names.push_back(task.input);
    }
    return names;
}

}  // namespace

int RunDecode(const FilterModule* module, const CommandLine& line)
{
    if (line.rgb && !FormatTakesRgb(line.format)) {
        std::fprintf(stderr, "wpg: --format rgb writes PNG, BMP, PPM or PNM; PGM and PBM hold no colour\n");
        return 2;
    }
    if (!MakeOutputDirectory(line)) {
        return 1;
    }
    size_t failed = RunBatch(module, InputNames(line), line.jobs,
                             [&](size_t index, HostSession* session, std::string* text) {
        const Task& task = line.tasks[index];
        StandardStreams streams;
        if (!BeginStandardStreams(task, &streams, text)) {
            return false;
        }
        std::string made;
        if (!DecodeAnyWpgFile(session, streams.input, streams.output, line, OutputPolicy(line, task), text,
                              &made) ||
            !FinishStandardStreams(&streams, text)) {
            return false;
        }
        if (line.verbose) {
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + made;
            ReportBesideStandardOutput(streams, text);
        }
        return true;
    });
    return failed == 0 ? 0 : 1;
}

int RunEncode(const FilterModule* module, const CommandLine& line)
{
    if (!MakeOutputDirectory(line)) {
        return 1;
    }
    size_t failed = RunBatch(module, InputNames(line), line.jobs,
                             [&](size_t index, HostSession* session, std::string* text) {
        const Task& task = line.tasks[index];
        StandardStreams streams;
        if (!BeginStandardStreams(task, &streams, text)) {
            return false;
        }
        InputImage input;
        if (!OpenImageFile(session, streams.input, &input, text)) {
            return false;
        }
        SaveOptions options;
        options.depth = line.depth;
        options.dither = line.dither;
        options.grey = line.grey;
        options.colors = line.colors;
        SaveReport report;
        HostStatus status = SaveWpgRows(session, input.source, streams.output, options, &report,
                                        OutputPolicy(line, task));
        if (!status.Ok()) {
            *text = status.code == HOST_RC_SOURCE_FAILED ? input.error : status.message;
            return false;
        }
        if (!FinishStandardStreams(&streams, text)) {
            return false;
        }
        if (line.verbose) {
            const char* kind = line.grey ? " greys" : " colours";
            std::string colors = report.exact
                                     ? std::to_string(report.colors) + kind + ", exact"
                                     : std::to_string(report.colors) + kind + " from " +
                                           std::to_string(report.sourceColors) +
                                           (line.dither ? ", dithered" : "");
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + input.format + " " +
                    std::to_string(input.source.width) + "x" + std::to_string(input.source.height) +
                    (input.notes.empty() ? "" : " (" + input.notes + ")") + ", " +
                    std::to_string(line.depth) + "-bit, " + colors;
            ReportBesideStandardOutput(streams, text);
        }
        return true;
    });
    return failed == 0 ? 0 : 1;
}
