// The files that info and check go over: the operands as given ("-" is the
// standard input, copied to a temporary file for the module), and with -r
// the .wpg files (any case) below each directory operand, in name order,
// without following links to directories. A directory without -r, or one
// that cannot be read, stands as an operand with its reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tool/standard_streams.h"

struct FileOperand {
    std::string name;    // as shown and reported
    std::string path;    // as opened
    std::string error;   // not empty: the operand cannot be gone over, and why
};

struct FileOperands {
    std::vector<FileOperand> files;
    std::unique_ptr<StandardStreams> standardInput;  // the copy of "-", removed with it
};

FileOperands GatherFileOperands(const std::vector<std::string>& operands, bool recursive);
