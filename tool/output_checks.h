// The outputs of a decode or encode, looked at before any work: an output
// that is one of the inputs (by any name), a directory, a device or, unless
// --force, a read-only file is refused; with -n an existing output is
// skipped. Each is said on the standard error and its task dropped; tasks
// whose output exists are marked as replacing it.
#pragma once

#include <cstddef>

#include "tool/command_line.h"

// Returns the number of outputs refused (skipped ones are not counted).
size_t CheckOutputs(CommandLine* line);
