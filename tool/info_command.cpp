// wpg info: one line per file, or a JSON array with --json; with -v every
// row is decoded as well.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "host/wpg_check.h"
#include "host/wpg_host.h"
#include "tool/commands.h"
#include "tool/json_text.h"

using namespace wpghost;

namespace {

struct Described {
    HostStatus status;
    WpgDescription description;
    bool rowsChecked = false;
    WpgCheck rows;  // with -v: every row decoded
};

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

std::string JsonName(const std::string& name)
{
    std::string field = "\"file\": " + JsonString(name);
    if (!Utf8Valid(name)) {
        field += ", \"fileNameHex\": \"" + HexBytes(name) + "\"";
    }
    return field;
}

std::string Json(const std::string& name, const Described& found)
{
    if (!found.status.Ok()) {
        return "{" + JsonName(name) + ", \"error\": " + JsonString(found.status.message) + "}";
    }
    const WpgDescription& d = found.description;
    std::string json = "{" + JsonName(name) + ", \"format\": \"WPG\", \"width\": " +
                       std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
                       ", \"bitsPerPixel\": " + std::to_string(d.bitsPerPixel) +
                       ", \"xResolution\": " + std::to_string(d.xResolution) +
                       ", \"yResolution\": " + std::to_string(d.yResolution) +
                       ", \"compression\": " + JsonString(d.compression) +
                       ", \"imageBytes\": " + std::to_string(d.imageBytes) +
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
    int status = 0;
    if (line.json) {
        std::printf("[");
    }
    for (size_t i = 0; i < line.inputs.size(); ++i) {
        const std::string& name = line.inputs[i];
        Described found = Describe(&session, name, line.verbose);
        if (!found.status.Ok()) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", name.c_str(), found.status.message.c_str());
        } else if (found.rowsChecked && found.rows.fault != WpgFault::None) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", name.c_str(), found.rows.message.c_str());
        }
        if (line.json) {
            std::printf("%s\n  %s", i == 0 ? "" : ",", Json(name, found).c_str());
        } else if (found.status.Ok()) {
            std::printf("%s\n", Line(name, found).c_str());
        }
    }
    if (line.json) {
        std::printf("\n]\n");
    }
    return status;
}
