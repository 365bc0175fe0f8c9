/*
 * Turns a command's operands into a flat list of files to open, in which an unusable operand keeps
 * its place as an entry with an error instead of ending the run. GatherFileOperands treats each
 * operand as standard input, a directory or a plain file, and leaves directories to Walk. The
 * result owns the copy of the standard input, so it must outlive any use of the paths.
 */
#include "tool/file_operands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tool/command_line.h"

namespace {

namespace fs = std::filesystem;

// Names are held as UTF-8; going through char8_t keeps the path library from reading them in the
// system's narrow encoding.
fs::path PathOf(const std::string& name)
{
    return fs::path(reinterpret_cast<const char8_t*>(name.c_str()));
}

std::string NameOf(const fs::path& path)
{
    std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool NamedWpg(const fs::path& path)
{
    std::string extension = NameOf(path.extension());
    return FoldedCase(extension) == ".wpg";
}

void Walk(const std::string& directory, std::vector<FileOperand>* files)
{
    std::error_code error;
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(PathOf(directory), fs::directory_options::none, error);
    // A failed increment also leaves the iterator at its end, so only the error code tells a
    // broken walk from a finished one. A walk that breaks partway gives one failed entry and drops
    // the names already found.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code kind;
        if (walk->is_regular_file(kind) && NamedWpg(walk->path())) {
            found.push_back(NameOf(walk->path()));
        }
    }
    if (error) {
        files->push_back(FileOperand{directory, directory, "cannot read the directory: " + error.message()});
        return;
    }
    std::sort(found.begin(), found.end());
    for (std::string& name : found) {
        files->push_back(FileOperand{name, name, {}});
    }
}

}  // namespace

FileOperands GatherFileOperands(const std::vector<std::string>& operands, bool recursive)
{
    FileOperands gathered;
    for (const std::string& operand : operands) {
        if (IsStandardStream(operand)) {
            FileOperand file{operand, {}, {}};
            // Only the first "-" reads the stream, and later ones share its path. If the first
            // failed, the cleared input gives the later ones the general message below.
            if (gathered.standardInput == nullptr) {
                gathered.standardInput = std::make_unique<StandardStreams>();
                if (!BeginStandardStreams(Task{operand, {}, false, {}}, gathered.standardInput.get(), &file.error)) {
                    gathered.standardInput->input.clear();
                }
            }
            file.path = gathered.standardInput->input;
            if (file.path.empty() && file.error.empty()) {
                file.error = "the standard input could not be read";
            }
            gathered.files.push_back(file);
            continue;
        }
        std::error_code error;
        // A missing path is not a directory either, so it goes on as a plain file with no error
        // set here.
        if (fs::is_directory(PathOf(operand), error)) {
            if (recursive) {
                Walk(operand, &gathered.files);
            } else {
                gathered.files.push_back(
                    FileOperand{operand, operand, "is a directory (give -r to go over the .wpg files in it)"});
            }
            continue;
        }
        gathered.files.push_back(FileOperand{operand, operand, {}});
    }
    return gathered;
}
