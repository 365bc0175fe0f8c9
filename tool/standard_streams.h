// "-" as a single conversion's input or output: the standard input is
// copied to a temporary file first (the module opens files by name and
// seeks, and a row source may read its input twice), and the output is
// made in a temporary file, then copied to the standard output. The
// temporaries live in the system's temporary directory and are removed in
// every case. Both are readable by their owner only.
#pragma once

#include <string>

#include "host/replace_file.h"
#include "tool/command_line.h"

struct StandardStreams {
    StandardStreams() = default;
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    std::string input;    // the file to read: the task's, or the copy of the standard input
    std::string output;   // the file to write: the task's, or the one copied to the standard output
    bool toStandardOutput = false;
    wpghost::TemporaryFile inputTemporary;   // removed with the streams
    wpghost::TemporaryFile outputTemporary;
};

inline bool IsStandardStream(const std::string& name)
{
    return name == "-";
}

// Sets streams up for task. False with a message when a temporary cannot
// be made or the standard input cannot be read.
bool BeginStandardStreams(const Task& task, StandardStreams* streams, std::string* message);

// After a successful conversion: the output, when it goes to the standard
// output, is copied there. A reader that went away (a closed pipe) is a
// failed write, "Broken pipe", like any other.
bool FinishStandardStreams(StandardStreams* streams, std::string* message);
