// wpg check: every row of every file decoded through the module, nothing
// written; one line per file on the standard output (or a JSON array), in
// the order given, and exit status 1 when any file is not whole.
#include <cstdio>
#include <string>
#include <vector>

#include "host/wpg_check.h"
#include "tool/batch.h"
#include "tool/commands.h"
#include "tool/json_text.h"

using namespace wpghost;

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
    std::string entry = "{\"file\": " + JsonString(name) + ", \"status\": \"" +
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
    std::vector<WpgCheck> checks(line.inputs.size());
    size_t failed = RunBatch(module, line.inputs, line.jobs,
                             [&](size_t index, HostSession* session, std::string* /*text*/) {
        checks[index] = CheckWpgFile(session, line.inputs[index]);
        return true;
    });
    bool whole = failed == 0;
    if (line.json) {
        std::printf("[");
    }
    for (size_t i = 0; i < checks.size(); ++i) {
        const std::string& name = line.inputs[i];
        whole = whole && checks[i].fault == WpgFault::None;
        if (line.json) {
            std::printf("%s\n  %s", i == 0 ? "" : ",", Json(name, checks[i]).c_str());
        } else {
            std::printf("%s\n", Line(name, checks[i]).c_str());
        }
    }
    if (line.json) {
        std::printf("\n]\n");
    }
    return whole ? 0 : 1;
}
