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
#include "tool/picture_file.h"

using namespace wpghost;

namespace {

// The module's check, and the picture reader's for what the module does not
// read (version 2, drawings, other depths, containers) and for the bitmaps
// after the module's first one.
struct FileCheck {
    WpgCheck module;
    PictureFile picture;
    bool fromPicture = false;
    std::vector<std::string> faults;  // the picture reader's findings
};

FileCheck CheckFile(HostSession* session, const std::string& name)
{
    FileCheck check;
    check.module = CheckWpgFile(session, name);
    WpgFault fault = check.module.fault;
    if (fault == WpgFault::Unreadable) {
        return check;
    }
    ReadPictureFile(name, &check.picture);
    if (!check.picture.wpg) {
        return check;
    }
    check.fromPicture = fault == WpgFault::NotWpg || fault == WpgFault::Unsupported || fault == WpgFault::NoBitmap;
    // A file the module found whole is not damaged for being over the
    // picture reader's limits.
    bool limited = check.picture.result.overLimit;
    if (check.fromPicture || (fault == WpgFault::None && !limited)) {
        check.faults = PictureFaults(check.picture);
    }
    // What the module found whole may still be damaged past its first
    // bitmap: the picture reader's findings are then the file's.
    check.fromPicture = check.fromPicture || !check.faults.empty();
    return check;
}

bool Whole(const FileCheck& check)
{
    return check.faults.empty() && (check.fromPicture || check.module.fault == WpgFault::None);
}

std::string PictureLine(const std::string& name, const FileCheck& check, bool verbose)
{
    std::string line = name + ": ";
    if (check.faults.empty()) {
        line += "ok (" + PictureSummary(check.picture) + ")";
    } else {
        line += check.faults[0];
        if (check.faults.size() > 1) {
            line += " (and " + std::to_string(check.faults.size() - 1) + " more)";
        }
    }
    if (verbose) {
        for (size_t i = 1; i < check.faults.size(); ++i) {
            line += "\n  " + check.faults[i];
        }
        line += PictureDetails(check.picture);
    }
    return line;
}

std::string PictureJson(const std::string& name, const FileCheck& check)
{
    std::string entry = "{" + JsonNameField("file", name) + ", \"status\": \"" +
                        (check.faults.empty() ? "ok" : "damaged") +
                        "\"";
    if (check.picture.result.ok) {
        entry += PictureJsonFields(check.picture);
    }
    entry += ", \"bitmapRows\": [";
    const std::vector<PictureBitmapCheck>& bitmaps = check.picture.report.bitmapChecks;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const PictureBitmapCheck& b = bitmaps[i];
        entry += std::string(i == 0 ? "" : ", ") + "{\"offset\": " + std::to_string(b.recordOffset) +
                 ", \"rows\": " + std::to_string(b.rowsDecoded) + ", \"height\": " + std::to_string(b.height) +
                 ", \"bytesLeftOver\": " + std::to_string(b.bytesLeftOver) + "}";
    }
    entry += "]";
    if (!check.faults.empty()) {
        entry += ", \"message\": " + JsonString(check.faults[0]);
    }
    return entry + "}";
}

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
    std::vector<FileCheck> checks(names.size());
    BatchStyle style;
    style.threads = line.jobs;
    style.quiet = line.quiet;
    size_t failed = RunBatch(module, names, style, [&](size_t index, HostSession* session, std::string* /*text*/) {
        const FileOperand& file = operands.files[index];
        if (!file.error.empty()) {
            checks[index].module.fault = WpgFault::Unreadable;
            checks[index].module.message = file.error;
        } else {
            checks[index] = CheckFile(session, file.path);
        }
        return true;
    });
    bool whole = failed == 0;
    std::vector<std::string> objects;
    for (size_t i = 0; i < checks.size(); ++i) {
        const std::string& name = names[i];
        const FileCheck& check = checks[i];
        whole = whole && Whole(check);
        std::string text;
        if (check.fromPicture) {
            text = WantsJson(line) ? PictureJson(name, check) : PictureLine(name, check, line.verbose);
        } else if (WantsJson(line)) {
            text = Json(name, check.module);
            if (check.picture.result.ok) {
                text.pop_back();
                text += PictureJsonFields(check.picture) + "}";
            }
        } else {
            text = Line(name, check.module);
        }
        if (WantsJson(line)) {
            objects.push_back(text);
        } else {
            std::printf("%s\n", text.c_str());
        }
    }
    if (WantsJson(line)) {
        PrintJsonResults(objects, line.jsonLines);
    }
    return whole ? 0 : 1;
}
