#include "tool/output_checks.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/replace_file.h"

using namespace wpghost;

namespace {

// Why an output may not be written, or empty when it may.
std::string Refusal(const CommandLine& line, const Task& task, const FileFacts& output,
                    const std::vector<FileFacts>& inputs)
{
    if (output.error != 0) {
        return SystemErrorText(output.error);
    }
    if (output.kind == FileKind::Missing) {
        return std::string();
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].kind != FileKind::Missing && inputs[i].identity == output.identity) {
            const std::string& input = line.tasks[i].input;
            return input == task.output ? "is the input: give the output another name"
                                        : "is the input " + input + " by another name: give the output another name";
        }
    }
    if (output.kind == FileKind::Directory) {
        return line.outDir.empty() ? "is a directory (to write into it, give -o DIR)" : "is a directory";
    }
    if (output.kind == FileKind::Other) {
        return "is not a regular file (a device, a pipe or a socket): not written";
    }
    if (!output.writable && !line.force) {
        return "is read-only: not replaced (give --force to replace it)";
    }
    return std::string();
}

}  // namespace

size_t CheckOutputs(CommandLine* line)
{
    std::vector<FileFacts> inputs;
    for (const Task& task : line->tasks) {
        inputs.push_back(task.input == "-" ? FileFacts{} : LookAtFile(task.input));
    }
    size_t refused = 0;
    std::vector<Task> kept;
    for (Task& task : line->tasks) {
        if (task.output == "-") {
            kept.push_back(task);
            continue;
        }
        FileFacts output = LookAtFile(task.output);
        std::string refusal = Refusal(*line, task, output, inputs);
        if (!refusal.empty()) {
            std::fprintf(stderr, "wpg: %s: %s\n", task.output.c_str(), refusal.c_str());
            ++refused;
            continue;
        }
        if (output.kind == FileKind::Regular && line->noClobber) {
            std::fprintf(stderr, "wpg: %s: exists: skipped (--no-clobber)\n", task.output.c_str());
            continue;
        }
        task.replaces = output.kind == FileKind::Regular;
        kept.push_back(task);
    }
    line->tasks = std::move(kept);
    return refused;
}
