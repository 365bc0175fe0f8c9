// wpg check: every row of every file decoded through the module, nothing
// written; one line per file on the standard output (or JSON), in the order
// given (with -r, the files below a directory in name order), and exit
// status 1 when any file is not whole.
#include <cstdio>
#include <string>
#include <vector>

#include "host/wpg_check.h"
#include "tool/batch.h"
#include "tool/commands.h"
#include "tool/file_operands.h"
#include "tool/json_text.h"

namespace {

std::string Line(const std::string& name, const WpgCheck& check)
{
    if (check.fault != WpgFault::None) {
        return name + ": " + check.message;
    }
    const WpgDescription& d = check.description;
    return name + ": ok (" + std::to_string(d.width) + "x" + std::to_string(d.height) + ", " +
           std::to_string(d.bitsPerPixel) + "-bit)";
}

std::string Json(const std::string& name, const WpgCheck& check)
{
    std::string entry = "{" + JsonNameField("file", name) + ", \"status\": \"" +
                        WpgFaultName(check.fault) + "\"";
    if (check.described) {
        const WpgDescription& d = check.description;
        entry += ", \"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
                 ", \"bitsPerPixel\": " + std::to_string(d.bitsPerPixel);
    }
    if (check.row >= 0) {
        entry += ", \"row\": " + std::to_string(check.row);
    }
    if (check.fault != WpgFault::None) {
        entry += ", \"message\": " + JsonString(check.message);
    }
    return entry + "}";
}

}  // namespace

int RunCheck(const FilterModule* module, const CommandLine& line)
{
    FileOperands operands = GatherFileOperands(line.inputs, line.recursive);
    std::vector<std::string> names;
    for (const FileOperand& file : operands.files) {
        names.push_back(file.name);
    }
    std::vector<WpgCheck> checks(names.size());
    BatchStyle style;
    style.threads = line.jobs;
    style.quiet = line.quiet;
    size_t failed = RunBatch(module, names, style, [&](size_t index, HostSession* session, std::string* /*text*/) {
        const FileOperand& file = operands.files[index];
        if (!file.error.empty()) {
            checks[index].fault = WpgFault::Unreadable;
            checks[index].message = file.error;
        } else {
            checks[index] = CheckWpgFile(session, file.path);
        }
        return true;
    });
    bool whole = failed == 0;
    std::vector<std::string> objects;
    for (size_t i = 0; i < checks.size(); ++i) {
        whole = whole && checks[i].fault == WpgFault::None;
        if (WantsJson(line)) {
            objects.push_back(Json(names[i], checks[i]));
        } else {
            std::printf("%s\n", Line(names[i], checks[i]).c_str());
        }
    }
    if (WantsJson(line)) {
        PrintJsonResults(objects, line.jsonLines);
    }
    return whole ? 0 : 1;
}
