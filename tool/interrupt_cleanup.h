// What an interruption does: SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows
// Ctrl-C, Ctrl-Break and the closing of the console) remove every temporary
// file alive and end the process as the signal would, which shells report as
// 130, 143, 129 and 131. A signal ignored when the program started stays
// ignored. SIGXFSZ and SIGPIPE are ignored, so that a write past the
// file-size limit or to a pipe whose reader has gone fails ("File too
// large", "Broken pipe") and is reported like any other.
#pragma once

// Called once, before any other thread starts: on Linux the signals are
// blocked in every thread and one thread of its own waits for them.
void InstallInterruptCleanup();
