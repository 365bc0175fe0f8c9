// wpg info: one line per file, or a JSON array with --json.
#include <cstdio>
#include <string>

#include "host/wpg_host.h"
#include "tool/commands.h"
#include "tool/json_text.h"

namespace {

std::string Line(const std::string& name, const WpgDescription& d)
{
    return name + " WPG " + std::to_string(d.width) + "x" + std::to_string(d.height) + " " +
           std::to_string(d.bitsPerPixel) + "-bit " + std::to_string(d.xResolution) + "x" +
           std::to_string(d.yResolution) + " dpi " + d.compression + " " +
           std::to_string(d.fileBytes) + " bytes";
}

std::string Json(const std::string& name, const WpgDescription& d)
{
    return "{\"file\": " + JsonString(name) + ", \"format\": \"WPG\", \"width\": " +
           std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) +
           ", \"bitsPerPixel\": " + std::to_string(d.bitsPerPixel) +
           ", \"xResolution\": " + std::to_string(d.xResolution) +
           ", \"yResolution\": " + std::to_string(d.yResolution) +
           ", \"compression\": " + JsonString(d.compression) +
           ", \"imageBytes\": " + std::to_string(d.imageBytes) +
           ", \"fileBytes\": " + std::to_string(d.fileBytes) + "}";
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
        WpgDescription description;
        HostStatus result = DescribeWpgFile(&session, name, &description);
        if (!result.Ok()) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", name.c_str(), result.message.c_str());
        }
        if (line.json) {
            std::string entry = result.Ok() ? Json(name, description)
                                            : "{\"file\": " + JsonString(name) +
                                                  ", \"error\": " + JsonString(result.message) + "}";
            std::printf("%s\n  %s", i == 0 ? "" : ",", entry.c_str());
        } else if (result.Ok()) {
            std::printf("%s\n", Line(name, description).c_str());
        }
    }
    if (line.json) {
        std::printf("\n]\n");
    }
    return status;
}
