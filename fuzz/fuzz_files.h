// The in-memory files as the fuzz targets use them: no call log, any misuse
// of a handle or a buffer fails the run, and a read limit (maxReadBytes) that
// applies to the row decoder's block fills only, not the header reader's
// reads of one or two bytes.
#pragma once

#include "fuzz/fuzz_check.h"
#include "tests/support/memory_files.h"

[[noreturn]] inline void FuzzMisuse(const char* what)
{
    FuzzFail(__FILE__, __LINE__, what, "the file functions were misused");
}

struct FuzzFiles : MemoryFiles {
    FuzzFiles()
    {
        logCalls = false;
        misuse = FuzzMisuse;
        limitReadsFrom = 17;
    }
};
