// Runs one piece of work per file on several threads, each thread with its
// own session (and so its own context in the module). A failed file is
// reported on the standard error and the others go on; no exception escapes
// a file's work. On a terminal, one line on the standard error shows the
// progress, and a summary line ends a batch of several files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/wpg_host.h"

// Does the work for file index with session; false with a message on failure,
// true with an optional report line for the standard output.
using BatchWork = std::function<bool(size_t index, wpghost::HostSession* session, std::string* line)>;

struct BatchStyle {
    int32_t threads = 0;       // what -j asked for (0: the default, see BatchThreads)
    bool quiet = false;        // -q: no progress line, no summary
    bool summary = false;      // a summary line also when the standard error is no terminal
    bool reportLines = true;   // print the report lines on the standard output
    std::vector<std::string>* failures = nullptr;  // when not null: each file's failure, or empty
    std::vector<std::string>* reports = nullptr;   // when not null: each file's report line
};

// Returns the number of files that failed. names[i] labels file i in messages.
size_t RunBatch(const wpghost::FilterModule* module, const std::vector<std::string>& names, const BatchStyle& style,
                const BatchWork& work);

// The processors this process may run on.
int32_t ProcessorCount();

// The threads to run for -j requested (0: min(processors, 8)); never more
// than the processors, and *capped tells when the request was cut down.
int32_t BatchThreads(int32_t requested, bool* capped);

