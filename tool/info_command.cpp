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
#include "tool/picture_file.h"

using namespace wpghost;

namespace {

// Two independent views of one file: status and description come from the module, picture from the
// picture reader. rows means something only when rowsChecked is set, and either view can fail
// while the other succeeds.
struct Described {
    HostStatus status;
    WpgDescription description;
    bool rowsChecked = false;
    WpgCheck rows;  // with -v: every row decoded
    PictureFile picture;  // the picture reader's view, for any WPG file
};

// Files the module cannot describe (version 2, drawings, containers) are
// described from the picture reader.
bool FromPicture(const Described& found)
{
    // The module's view wins whenever it succeeded; the picture reader's then only adds to it.
    // RunInfo, Json and the choice of text line all depend on this same test.
    return !found.status.Ok() && found.picture.result.ok;
}

std::string PictureLine(const std::string& name, const Described& found, bool verbose)
{
    std::string line = name + " WPG " + PictureSummary(found.picture) + ", " +
                       std::to_string(found.picture.report.fileBytes) + " bytes";
    if (verbose) {
        std::vector<std::string> faults = PictureFaults(found.picture);
        // Only the first fault is shown, in the line and in the JSON alike, however many there
        // are.
        line += faults.empty() ? ", all records and rows read" : ", " + faults[0];
        line += PictureDetails(found.picture);
    }
    return line;
}

// Declared ahead because Json, which stands before the definition, calls it.
std::string PictureJson(const std::string& name, const Described& found, bool verbose);

// Meant for files the module described, since it prints description without looking at status;
// RunInfo calls it only then.
std::string Line(const std::string& name, const Described& found)
{
    const WpgDescription& d = found.description;
    std::string line = name + " WPG " + std::to_string(d.width) + "x" + std::to_string(d.height) + " " +
                       std::to_string(d.bitsPerPixel) + "-bit " + std::to_string(d.xResolution) + "x" +
                       std::to_string(d.yResolution) + " dpi " + d.compression + " " +
                       std::to_string(d.fileBytes) + " bytes";
    // With -v a picture 480 rows high ends in ", all 480 rows decode", or in the message of the
    // fault that was found.
    if (found.rowsChecked) {
        line += found.rows.fault == WpgFault::None ? ", all " + std::to_string(d.height) + " rows decode"
                                                   : ", " + found.rows.message;
    }
    if (found.picture.result.ok) {
        line += "; " + PictureSummary(found.picture);
    }
    return line;
}

// Gives one of three objects: the picture reader's, a bare file and error, or the module's
// description. verbose matters only to the first; in the module's description the row result
// appears when rowsChecked is set.
std::string Json(const std::string& name, const Described& found, bool verbose)
{
    if (FromPicture(found)) {
        return PictureJson(name, found, verbose);
    }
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
                       ", \"imageBytes\": " + std::to_string(d.imageBytes) +
                       ", \"fileBytes\": " + std::to_string(d.fileBytes);
    if (found.rowsChecked) {
        json += std::string(", \"rows\": \"") + WpgFaultName(found.rows.fault) + "\"";
        // A negative row means that there is no particular row to name, so the field is left out.
        if (found.rows.row >= 0) {
            json += ", \"row\": " + std::to_string(found.rows.row);
        }
        if (found.rows.fault != WpgFault::None) {
            json += ", \"error\": " + JsonString(found.rows.message);
        }
    }
    if (found.picture.result.ok) {
        json += PictureJsonFields(found.picture);
    }
    return json + "}";
}

std::string PictureJson(const std::string& name, const Described& found, bool verbose)
{
    std::string json = "{" + JsonNameField("file", name) + ", \"format\": \"WPG\"" + PictureJsonFields(found.picture) +
                       ", \"fileBytes\": " + std::to_string(found.picture.report.fileBytes);
    if (verbose) {
        std::vector<std::string> faults = PictureFaults(found.picture);
        json += std::string(", \"rows\": \"") + (faults.empty() ? "ok" : "damaged") + "\"";
        if (!faults.empty()) {
            json += ", \"error\": " + JsonString(faults[0]);
        }
        // The list is written even when nothing was skipped, as an empty array, so with -v the
        // field is present for every file described from the picture reader.
        json += ", \"skipped\": [";
        std::vector<std::string> skipped = PictureSkipped(found.picture);
        for (size_t i = 0; i < skipped.size(); ++i) {
            json += (i == 0 ? "" : ", ") + JsonString(skipped[i]);
        }
        json += "]";
    }
    return json + "}";
}

// Asks the module first and the picture reader second, and turns exceptions into a failed status,
// so that one file cannot end the run for those after it.
Described Describe(HostSession* session, const std::string& name, bool checkRows)
{
    Described found;
    try {
        found.status = DescribeWpgFile(session, name, &found.description);
        // Rows are decoded only for a file the module could describe; for others the picture
        // reader's faults take the place of this check.
        if (found.status.Ok() && checkRows) {
            found.rowsChecked = true;
            found.rows = CheckWpgFile(session, name);
        }
        // Run whether or not the module succeeded: it adds to a good description, stands in for a
        // failed one, or supplies a better reason below.
        ReadPictureFile(name, &found.picture);
        // A file that is WPG but not for the module: the picture reader's
        // reason says more than the module's.
        if (!found.status.Ok() && !found.picture.result.ok && found.picture.wpg) {
            // Version 0 is left out of the message. With version 2 the text becomes "WPG version
            // 2: " followed by the picture reader's reason.
            uint32_t version = found.picture.report.version;
            found.status.message = (version != 0 ? "WPG version " + std::to_string(version) + ": " : "") +
                                   found.picture.result.message;
        }
    } catch (const std::bad_alloc&) {
        found.status = Failed(RC_NO_MEMORY);
    } catch (const std::exception& error) {
        found.status = Failed(HOST_RC_INTERNAL, std::string("unexpected failure: ") + error.what());
    }
    return found;
}

}  // namespace

// Returns 1 once any file has failed, and later good files do not set it back to 0. For a good
// file and a missing one, the text form prints one line and sends the other's error to stderr,
// while the JSON form has an object for each.
int RunInfo(const FilterModule* module, const CommandLine& line)
{
    HostSession session(module);
    // Kept to the end of the function because it owns the temporary copy of the standard input
    // that file.path may name.
    FileOperands operands = GatherFileOperands(line.inputs, line.recursive);
    int status = 0;
    std::vector<std::string> objects;
    for (const FileOperand& file : operands.files) {
        Described found;
        if (!file.error.empty()) {
            // The operand was already found unusable, so its reason is passed on as a status and
            // the file is not opened.
            found.status = Failed(HOST_RC_SYSTEM, file.error);
        } else {
            // Opened by path but reported by name: for the standard input these are the temporary
            // copy and "-".
            found = Describe(&session, file.path, line.verbose);
        }
        bool fromPicture = FromPicture(found);
        if (fromPicture) {
            std::vector<std::string> faults = PictureFaults(found.picture);
            // Without -v, faults in a file described by the picture reader neither reach stderr
            // nor change the exit status.
            if (line.verbose && !faults.empty()) {
                status = 1;
                std::fprintf(stderr, "wpg: %s: %s\n", file.name.c_str(), faults[0].c_str());
            }
        } else if (!found.status.Ok()) {
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", file.name.c_str(), found.status.message.c_str());
        } else if (found.rowsChecked && found.rows.fault != WpgFault::None) {
            // The module could describe this file, so its description is still printed below
            // although a row fault makes the command fail.
            status = 1;
            std::fprintf(stderr, "wpg: %s: %s\n", file.name.c_str(), found.rows.message.c_str());
        }
        if (WantsJson(line)) {
            objects.push_back(Json(file.name, found, line.verbose));
        } else if (fromPicture) {
            std::printf("%s\n", PictureLine(file.name, found, line.verbose).c_str());
        } else if (found.status.Ok()) {
            std::printf("%s\n", Line(file.name, found).c_str());
        }
    }
    // The objects are held back until all files are done, then printed together.
    if (WantsJson(line)) {
        PrintJsonResults(objects, line.jsonLines);
    }
    return status;
}
