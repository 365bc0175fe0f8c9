#include "tool/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/host_files.h"
#include "host/replace_file.h"

using namespace wpghost;

namespace {

bool MakeTemporary(const char* name, std::string* path, std::string* message)
{
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
        *message = "no temporary directory: " + error.message();
        return false;
    }
    FileOutcome made = CreateTemporaryBeside((directory / name).string(), path);
    if (!made.ok) {
        *message = made.message;
        return false;
    }
    return true;
}

// Large files too on 32-bit Linux.
std::FILE* OpenFile(const std::string& path, const char* mode)
{
#if defined(_WIN32)
    return std::fopen(path.c_str(), mode);
#else
    return fopen64(path.c_str(), mode);
#endif
}

// Copies from one open stream to another; false when a read or write fails.
bool Copy(std::FILE* from, std::FILE* to)
{
    char block[65536];
    for (;;) {
        size_t got = std::fread(block, 1, sizeof block, from);
        if (got > 0 && std::fwrite(block, 1, got, to) != got) {
            return false;
        }
        if (got < sizeof block) {
            return !std::ferror(from);
        }
    }
}

}  // namespace

StandardStreams::~StandardStreams()
{
    if (!inputTemporary.empty()) RemoveTemporary(inputTemporary);
    if (!outputTemporary.empty()) RemoveTemporary(outputTemporary);
}

bool BeginStandardStreams(const Task& task, StandardStreams* streams, std::string* message)
{
    streams->input = task.input;
    streams->output = task.output;
    if (IsStandardStream(task.input)) {
        if (!MakeTemporary("wpg-input", &streams->inputTemporary, message)) {
            return false;
        }
        std::FILE* copy = OpenFile(streams->inputTemporary, "wb");
        if (copy == nullptr) {
            *message = "cannot write '" + streams->inputTemporary + "': " + SystemErrorText(errno);
            return false;
        }
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        bool copied = Copy(stdin, copy);
        if (std::fclose(copy) != 0 || !copied) {
            *message = "cannot copy the standard input to '" + streams->inputTemporary + "'";
            return false;
        }
        streams->input = streams->inputTemporary;
    }
    if (IsStandardStream(task.output)) {
        if (!MakeTemporary("wpg-output", &streams->outputTemporary, message)) {
            return false;
        }
        streams->output = streams->outputTemporary;
        streams->toStandardOutput = true;
    }
    return true;
}

bool FinishStandardStreams(StandardStreams* streams, std::string* message)
{
    if (!streams->toStandardOutput) {
        return true;
    }
    std::FILE* made = OpenFile(streams->output, "rb");
    if (made == nullptr) {
        *message = "cannot read '" + streams->output + "': " + SystemErrorText(errno);
        return false;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // else every 0x0A byte gains a 0x0D
#endif
    bool copied = Copy(made, stdout);
    std::fclose(made);
    if (!copied || std::fflush(stdout) != 0) {
        *message = "writing to the standard output failed";
        return false;
    }
    return true;
}
