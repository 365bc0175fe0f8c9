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

namespace {

std::string Size(const Image& image)
{
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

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

std::string ReplacedNote(const Task& task)
{
    return task.replaces ? " (replaced the existing file)" : "";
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
        std::string made;
        if (!DecodeToImageFile(session, task.input, task.output, line.format, line.rgb, text, &made)) {
            return false;
        }
        if (line.verbose) {
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + made;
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
        Image image;
        if (!ReadImageFile(task.input, &image, text)) {
            return false;
        }
        SaveReport report;
        HostStatus status = SaveWpgFile(session, image, task.output,
                                        SaveOptions{line.depth, line.dither}, &report);
        if (!status.Ok()) {
            *text = status.message;
            return false;
        }
        if (line.verbose) {
            std::string colors = report.exact
                                     ? std::to_string(report.colors) + " colours, exact"
                                     : std::to_string(report.colors) + " colours from " +
                                           std::to_string(report.sourceColors) +
                                           (line.dither ? ", dithered" : "");
            *text = task.input + " -> " + task.output + ReplacedNote(task) + ": " + Size(image) +
                    ", " + std::to_string(line.depth) + "-bit, " + colors;
        }
        return true;
    });
    return failed == 0 ? 0 : 1;
}
