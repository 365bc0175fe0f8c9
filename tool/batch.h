// Runs one piece of work per file on several threads, each thread with its
// own session (and so its own context in the module). A failed file is
// reported on the standard error and the others go on. On a terminal, one
// line on the standard error shows the progress.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "host/wpg_host.h"

// Does the work for file index with session; false with a message on failure,
// true with an optional report line for the standard output.
using BatchWork = std::function<bool(size_t index, HostSession* session, std::string* line)>;

// Returns the number of files that failed. names[i] labels file i in messages.
size_t RunBatch(const FilterModule* module, const std::vector<std::string>& names, int32_t threads,
                const BatchWork& work);

// Whether the standard error is a terminal.
bool ErrorIsTerminal();
