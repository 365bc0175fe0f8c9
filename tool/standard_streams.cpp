/*
 * Lets a conversion that works on named files take "-" as its input or output. The begin step
 * drains descriptor 0 into one temporary file, reserves a second for the output, and leaves in the
 * streams the names the conversion should use. The finish step, called once the conversion has
 * written its output, reopens that output by name and copies it to descriptor 1. A failure comes
 * back as false with a message that tells a failed read from a failed write.
 */
#include "tool/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/host_files.h"

using namespace wpghost;

namespace {

bool MakeTemporary(const char* name, TemporaryFile* temporary, std::string* message)
{
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) {
        *message = "no temporary directory: " + error.message();
        return false;
    }
    FileOutcome made = CreateTemporaryBeside((directory / name).string(), temporary);
    if (!made.ok) {
        *message = made.message;
        return false;
    }
    return true;
}

// Windows takes the count as an unsigned int; Copy asks for at most 65536 bytes, so the cast loses
// nothing.
long ReadSome(int descriptor, char* bytes, size_t count)
{
#if defined(_WIN32)
    return _read(descriptor, bytes, static_cast<unsigned int>(count));
#else
    return read(descriptor, bytes, count);
#endif
}

long WriteSome(int descriptor, const char* bytes, size_t count)
{
#if defined(_WIN32)
    return _write(descriptor, bytes, static_cast<unsigned int>(count));
#else
    return write(descriptor, bytes, count);
#endif
}

// Copies from one descriptor to another, unbuffered; 0, or the errno of the
// read (negated) or of the write that failed.
int Copy(int from, int to)
{
    char block[65536];
    for (;;) {
        // Cleared so that a failure which sets no errno is reported as EIO, not as some earlier
        // call's error.
        errno = 0;
        long got = ReadSome(from, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -(errno != 0 ? errno : EIO);
        }
        if (got == 0) {
            return 0;
        }
        // A write may take less than it was given: if 4096 of 65536 bytes go out, the next write
        // starts at block + 4096 with 61440 left.
        for (long done = 0; done < got;) {
            errno = 0;
            long put = WriteSome(to, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // A write of zero bytes counts as a failure, or this loop would never end.
            if (put <= 0) {
                return errno != 0 ? errno : EIO;
            }
            done += put;
        }
    }
}

int OpenToRead(const std::string& path)
{
    int32_t handle = HostOpen(path.c_str(), OPEN_READ_ONLY, 0, 0);
    return handle == INVALID_FILE_HANDLE ? -1 : handle;
}

}  // namespace

bool BeginStandardStreams(const Task& task, StandardStreams* streams, std::string* message)
{
    streams->input = task.input;
    streams->output = task.output;
    if (IsStandardStream(task.input)) {
        if (!MakeTemporary("wpg-input", &streams->inputTemporary, message)) {
            return false;
        }
#if defined(_WIN32)
        // In text mode Windows would turn CR LF into LF and take a 0x1A byte as the end of the
        // input.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        int error = Copy(0, streams->inputTemporary.descriptor);
        if (error != 0) {
            *message = error < 0 ? "cannot read the standard input: " + SystemErrorText(-error)
                                 : "cannot copy the standard input to '" + streams->inputTemporary.name +
                                       "': " + SystemErrorText(error);
            return false;
        }
        streams->input = streams->inputTemporary.name;
    }
    if (IsStandardStream(task.output)) {
        if (!MakeTemporary("wpg-output", &streams->outputTemporary, message)) {
            return false;
        }
        // The conversion puts its own file in this one's place, by name.
#if defined(_WIN32)
        _close(streams->outputTemporary.descriptor);
#else
        close(streams->outputTemporary.descriptor);
#endif
        // The system may give the closed number to the next file opened, so it must not be kept.
        streams->outputTemporary.descriptor = -1;
        streams->output = streams->outputTemporary.name;
        streams->toStandardOutput = true;
    }
    return true;
}

bool FinishStandardStreams(StandardStreams* streams, std::string* message)
{
    if (!streams->toStandardOutput) {
        return true;
    }
    errno = 0;
    int made = OpenToRead(streams->output);
    if (made < 0) {
        *message = "cannot read '" + streams->output + "': " + SystemErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    std::fflush(stdout);  // what the tool printed before goes first
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // else every 0x0A byte gains a 0x0D
#endif
    int error = Copy(made, 1);
    // Closed before the result is looked at, so both outcomes release it; the error is already
    // held in a local.
    HostClose(made, 0);
    if (error != 0) {
        *message = error < 0 ? "cannot read '" + streams->output + "': " + SystemErrorText(-error)
                             : "cannot write to the standard output: " + SystemErrorText(error);
        return false;
    }
    return true;
}
