// What an interruption does: SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C,
// Ctrl-Break and the closing of the console) remove every temporary file
// alive and end the process as the signal would, which shells report as
// 130, 143 and 129. A signal ignored when the program started stays ignored.
// SIGXFSZ is ignored, so that a write past the file-size limit fails and is
// reported like any other.
#pragma once

// Called once, before any other thread starts: on Linux the signals are
// blocked in every thread and one thread of its own waits for them.
void InstallInterruptCleanup();
