// wpg decode and wpg encode, over one file or a batch.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "host/color_census.h"
#include "host/wpg_host.h"
#include "tool/batch.h"
#include "tool/commands.h"
#include "tool/image_input.h"
#include "tool/image_output.h"
#include "tool/picture_decode.h"
#include "tool/json_text.h"
#include "tool/progress.h"
#include "tool/standard_streams.h"

using namespace wpghost;

namespace {

// --out-dir is made when it is missing; the folders below it as each
// output needs them.
bool MakeDirectory(const std::string& directory, std::string* message)
{
    if (directory.empty()) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(reinterpret_cast<const char8_t*>(directory.c_str()), error);
    if (error) {
        *message = "cannot create the directory '" + directory + "': " + error.message();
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

std::string FolderOfOutput(const std::string& output)
{
    size_t slash = output.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : output.substr(0, slash);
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

int64_t FileBytes(const std::string& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(reinterpret_cast<const char8_t*>(path.c_str()), error);
    return error ? -1 : static_cast<int64_t>(size);
}

// Binary data is not written to a terminal unless --force.
bool RefuseTerminalOutput(const CommandLine& line)
{
    for (const Task& task : line.tasks) {
        if (IsStandardStream(task.output) && !line.force && OutputIsTerminal()) {
            std::fprintf(stderr, "wpg: the standard output is a terminal: %s data not written there "
                                 "(redirect it to a file or a pipe, or give --force)\n",
                         line.command == Command::Encode ? "WPG" : "image");
            return true;
        }
    }
    return false;
}

// What became of one task, for --json and --json-lines.
struct Outcome {
    std::string fields;  // the result's own fields, after input and output
};

std::string JsonOutcome(const Task& task, const std::string& failure, const Outcome& outcome)
{
    std::string json = "{" + JsonNameField("input", task.input) + ", " + JsonNameField("output", task.output);
    if (!failure.empty()) {
        return json + ", \"status\": \"failed\", \"message\": " + JsonString(failure) + "}";
    }
    return json + ", \"status\": \"ok\", \"replaced\": " + (task.replaces ? "true" : "false") + outcome.fields +
           "}";
}

// The tasks that tool/output_checks.h took out before any work: skipped
// under -n, or refused (the reason is on the standard error).
std::vector<std::string> JsonLeftOut(const CommandLine& line)
{
    std::vector<std::string> objects;
    size_t at = 0;
    for (const Task& task : line.allTasks) {
        if (at < line.tasks.size() && line.tasks[at].input == task.input && line.tasks[at].output == task.output) {
            ++at;
            continue;
        }
        bool skipped = line.noClobber && FileBytes(task.output) >= 0;
        objects.push_back("{" + JsonNameField("input", task.input) + ", " + JsonNameField("output", task.output) +
                          ", \"status\": \"" + (skipped ? "skipped" : "refused") + "\"}");
    }
    return objects;
}

// Runs work over the tasks; the exit status.
int RunConversions(const FilterModule* module, const CommandLine& line,
                   const std::function<bool(const Task&, HostSession*, RowProgress*, std::string*, Outcome*)>& work)
{
    if (RefuseTerminalOutput(line)) {
        return 1;
    }
    std::string message;
    if (!MakeDirectory(line.outDir, &message)) {
        std::fprintf(stderr, "wpg: %s\n", message.c_str());
        return 1;
    }
    std::vector<Outcome> outcomes(line.tasks.size());
    std::vector<std::string> failures;
    BatchStyle style;
    style.threads = line.jobs;
    style.quiet = line.quiet;
    style.summary = line.verbose;
    style.reportLines = !WantsJson(line);
    style.failures = &failures;
    // One conversion shows its rows going by, on a terminal.
    const bool single = line.tasks.size() == 1;
    size_t failed = RunBatch(module, InputNames(line), style, [&](size_t index, HostSession* session, std::string* text) {
        const Task& task = line.tasks[index];
        if (!task.clash.empty()) {
            *text = task.clash;
            return false;
        }
        if (!line.outDir.empty() && !MakeDirectory(FolderOfOutput(task.output), text)) {
            return false;
        }
        RowProgress progress(single && !line.quiet && ErrorIsTerminal());
        return work(task, session, &progress, text, &outcomes[index]);
    });
    if (WantsJson(line)) {
        std::vector<std::string> objects;
        for (size_t i = 0; i < line.tasks.size(); ++i) {
            objects.push_back(JsonOutcome(line.tasks[i], failures[i], outcomes[i]));
        }
        for (std::string& object : JsonLeftOut(line)) {
            objects.push_back(std::move(object));
        }
        PrintJsonResults(objects, line.jsonLines);
    }
    return failed == 0 ? 0 : 1;
}

// The row source as the save reads it, each row counted by progress.
struct CountedSource {
    RowSource source;
    RowProgress* progress;
};

int32_t ReadCountedRow(void* user, int32_t row, uint8_t* pixels)
{
    CountedSource* counted = static_cast<CountedSource*>(user);
    int32_t result = counted->source.readRow(counted->source.user, row, pixels);
    counted->progress->Row(row);
    return result;
}

// The depth to write at: --depth, a WPG input's own, or the smallest that
// holds the input's colours (--colors N that they pass: the smallest palette
// of N entries).
bool ChooseDepth(HostSession* session, const CommandLine& line, const std::string& path, const InputImage& input,
                 const RowSource& source, int32_t* depth, std::string* message)
{
    if (line.depth != 0) {
        *depth = line.depth;
        return true;
    }
    if (input.format == "WPG") {
        WpgDescription description;
        HostStatus status = DescribeWpgFile(session, path, &description);
        if (!status.Ok()) {
            *message = status.message;
            return false;
        }
        *depth = description.bitsPerPixel;
    } else {
        int32_t result = SmallestExactDepth(source, line.grey, depth);
        if (result != RC_OK) {
            *message = result == HOST_RC_SOURCE_FAILED ? input.error : ResultMessage(result);
            return false;
        }
    }
    if (line.colors != 0 && line.colors < (int32_t{1} << *depth)) {
        // The palette is cut to N entries: the depth need hold no more.
        if (*depth == 8 && line.colors <= 16) *depth = 4;
    }
    return true;
}

}  // namespace

int RunDecode(const FilterModule* module, const CommandLine& line)
{
    if (line.rgb && !FormatTakesRgb(line.format)) {
        std::fprintf(stderr, "wpg: --format rgb writes PNG, BMP, PPM or PNM; PGM and PBM hold no colour\n");
        return 2;
    }
    return RunConversions(module, line, [&](const Task& task, HostSession* session, RowProgress* progress,
                                            std::string* text, Outcome* outcome) {
        StandardStreams streams;
        if (!BeginStandardStreams(task, &streams, text)) {
            return false;
        }
        WpgDescription description;
        HostStatus described = DescribeWpgFile(session, streams.input, &description);
        progress->Begin(task.input, described.Ok() ? description.height : 0);
        std::string made;
        if (!DecodeAnyWpgFile(session, streams.input, streams.output, line, OutputPolicy(line, task), text,
                              &made, progress)) {
            return false;
        }
        int64_t bytes = FileBytes(streams.output);
        progress->Clear();
        if (!FinishStandardStreams(&streams, text)) {
            return false;
        }
        // The picture's size and depth where the module describes the file;
        // a drawing has no pixel size of its own.
        const char* format = line.svg ? "svg" : FormatExtension(line.format) + 1;
        outcome->fields = ", \"format\": \"" + std::string(format) + "\"" + (line.rgb ? ", \"rgb\": true" : "");
        if (described.Ok()) {
            outcome->fields += ", \"width\": " + std::to_string(description.width) +
                               ", \"height\": " + std::to_string(description.height) +
                               ", \"bitsPerPixel\": " + std::to_string(description.bitsPerPixel);
        }
        outcome->fields += ", \"fileBytes\": " + std::to_string(bytes);
        if (line.verbose) {
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + made;
            ReportBesideStandardOutput(streams, text);
        }
        return true;
    });
}

int RunEncode(const FilterModule* module, const CommandLine& line)
{
    return RunConversions(module, line, [&](const Task& task, HostSession* session, RowProgress* progress,
                                            std::string* text, Outcome* outcome) {
        StandardStreams streams;
        if (!BeginStandardStreams(task, &streams, text)) {
            return false;
        }
        InputImage input;
        if (!OpenImageFile(session, streams.input, &input, text)) {
            return false;
        }
        progress->Begin(task.input, input.source.height);
        CountedSource counted{input.source, progress};
        RowSource source = input.source;
        source.readRow = ReadCountedRow;
        source.user = &counted;

        SaveOptions options;
        if (!ChooseDepth(session, line, streams.input, input, source, &options.depth, text)) {
            return false;
        }
        // A single conversion reads, counts and maps its rows on several
        // threads; a batch already keeps the processors busy with files.
        bool capped = false;
        options.threads = line.tasks.size() == 1 ? BatchThreads(line.jobs, &capped) : 1;
        options.dither = line.dither;
        options.grey = line.grey;
        // A depth chosen for the colours holds them all: a larger --colors
        // asks for nothing more.
        options.colors = line.colors > (int32_t{1} << options.depth) ? 0 : line.colors;
        SaveReport report;
        HostStatus status = SaveWpgRows(session, source, streams.output, options, &report,
                                        OutputPolicy(line, task));
        if (!status.Ok()) {
            *text = status.code == HOST_RC_SOURCE_FAILED ? input.error : status.message;
            return false;
        }
        int64_t bytes = FileBytes(streams.output);
        progress->Clear();
        if (!FinishStandardStreams(&streams, text)) {
            return false;
        }
        outcome->fields = ", \"inputFormat\": " + JsonString(input.format) +
                          ", \"width\": " + std::to_string(input.source.width) +
                          ", \"height\": " + std::to_string(input.source.height) +
                          ", \"depth\": " + std::to_string(options.depth) +
                          ", \"colors\": " + std::to_string(report.colors) +
                          ", \"sourceColors\": " + std::to_string(report.sourceColors) +
                          ", \"exact\": " + (report.exact ? "true" : "false") +
                          ", \"fileBytes\": " + std::to_string(bytes);
        if (line.verbose) {
            const char* kind = report.colors == 1 ? (line.grey ? " grey" : " colour")
                                                  : (line.grey ? " greys" : " colours");
            std::string colors = report.exact
                                     ? std::to_string(report.colors) + kind + ", exact"
                                     : std::to_string(report.colors) + kind + " from " +
                                           std::to_string(report.sourceColors) +
                                           (line.dither ? ", dithered" : "");
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + input.format + " " +
                    std::to_string(input.source.width) + "x" + std::to_string(input.source.height) +
                    (input.notes.empty() ? "" : " (" + input.notes + ")") + ", " +
                    std::to_string(options.depth) + "-bit, " + colors;
            ReportBesideStandardOutput(streams, text);
        }
        return true;
    });
}
