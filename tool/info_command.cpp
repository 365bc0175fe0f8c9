// wpg info: one line per file, or JSON; with -v every row is decoded as
// well.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/wpg_check.h"
#include "host/wpg_host.h"
#include "tool/commands.h"
#include "tool/file_operands.h"
#include "tool/json_text.h"

namespace {

constexpr int32_t SATURATED_IMAGE_BYTES = 2147483647;  // the module's value for 2^31 or more

struct Described {
    HostStatus status;
    WpgDescription description;
    bool rowsChecked = false;
    WpgCheck rows;  // with -v: every row decoded
};

// The size of the rows filled out to 4 bytes, as 64 bits where the module's
// 32-bit field cannot hold it.
int64_t ImageBytes(const WpgDescription& d)
{
    if (d.imageBytes != SATURATED_IMAGE_BYTES) {
        return d.imageBytes;
    }
    int64_t rowBytes = (int64_t{d.width} * d.bitsPerPixel + 31) / 32 * 4;
    return rowBytes * d.height;
}

std::string Line(const std::string& name, const Described& found)
{
    const WpgDescription& d = found.description;
    std::string line = name + " WPG " + std::to_string(d.width) + "x" + std::to_string(d.height) + " " +
                       std::to_string(d.bitsPerPixel) + "-bit " + std::to_string(d.xResolution) + "x" +
                       std::to_string(d.yResolution) + " dpi " + d.compression + " " +
                       std::to_string(d.fileBytes) + " bytes";
    if (found.rowsChecked) {
        line += found.rows.fault == WpgFault::None ? ", all " + std::to_string(d.height) + " rows decode"
                                                   : ", " + found.rows.message;
    }
    return line;
}

std::string Json(const std::string& name, const Described& found)
{
    if (!found.status.Ok()) {
        return "{" + JsonNameField("file", name) + ", \"error\": " + JsonString(found.status.message) + "}";
    }
    const WpgDescription& d = found.description;
    std::string json = "{" + JsonNameField("file", name) + ", \"format\": \"WPG\", \"width\": " +
                       std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
                       ", \"bitsPerPixel\": " + std::to_string(d.bitsPerPixel) +
                       ", \"xResolution\": " + std::to_string(d.xResolution) +
                       ", \"yResolution\": " + std::to_string(d.yResolution) +
                       ", \"compression\": " + JsonString(d.compression) +
                       ", \"imageBytes\": " + std::to_string(ImageBytes(d)) +
                       ", \"fileBytes\": " + std::to_string(d.fileBytes);
    if (found.rowsChecked) {
        json += std::string(", \"rows\": \"") + WpgFaultName(found.rows.fault) + "\"";
        if (found.rows.row >= 0) {
            json += ", \"row\": " + std::to_string(found.rows.row);
        }
        if (found.rows.fault != WpgFault::None) {
            json += ", \"error\": " + JsonString(found.rows.message);
        }
    }
    return json + "}";
}

Described Describe(HostSession* session, const std::string& name, bool checkRows)
{
    Described found;
    try {
        found.status = DescribeWpgFile(session, name, &found.description);
        if (found.status.Ok() && checkRows) {
            found.rowsChecked = true;
            found.rows = CheckWpgFile(session, name);
        }
    } catch (const std::bad_alloc&) {
        found.status = Failed(RC_NO_MEMORY);
    } catch (const std::exception& error) {
        found.status = Failed(HOST_RC_INTERNAL, std::string("unexpected failure: ") + error.what());
    }
    return found;
}

}  // namespace

int RunInfo(const FilterModule* module, const CommandLine& line)
{
    HostSession session(module);
    FileOperands operands = GatherFileOperands(line.inputs, line.recursive);
    int status = 0;
    std::vector<std::string> objects;
    for (const FileOperand& file : operands.files) {
        Described found;
        if (!file.error.empty()) {
            found.status = Failed(HOST_RC_SYSTEM, file.error);
        } else {
            found = Describe(&session, file.path, line.verbose);
        }
        if (!found.status.Ok()) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", file.name.c_str(), found.status.message.c_str());
        } else if (found.rowsChecked && found.rows.fault != WpgFault::None) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", file.name.c_str(), found.rows.message.c_str());
        }
        if (WantsJson(line)) {
            objects.push_back(Json(file.name, found));
        } else if (found.status.Ok()) {
            std::printf("%s\n", Line(file.name, found).c_str());
        }
    }
    if (WantsJson(line)) {
        PrintJsonResults(objects, line.jsonLines);
    }
    return status;
}
