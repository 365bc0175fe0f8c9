// How a finished file takes its target's place (host/replace_file.h), and
// the one call a program makes about the temporary files of saves in flight.
#pragma once

namespace wpghost {

struct ReplacePolicy {
    // An existing target is kept: placing the new file fails with "File
    // exists", in one step with the check (a file made in between is kept too).
    bool keepExisting = false;
    // Windows: a read-only target is replaced (and the new file made
    // read-only in turn). Elsewhere a file's mode never stops a replace.
    bool replaceReadOnly = false;
    // Before replacing an existing file, the new one and then its folder are
    // flushed to the disk, so that a power cut leaves the old file or the new
    // one, never an empty one. A new file, which replaces nothing, is not
    // flushed. Off for scratch files that nobody keeps.
    bool flushToDisk = true;
};

// Removes every temporary file still alive and keeps any other from being
// made or put in place until the process ends; for the handlers of SIGINT,
// SIGTERM, Ctrl-C and the like, which end the process right after.
void RemoveTemporariesForExit();

}  // namespace wpghost
