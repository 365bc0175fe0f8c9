// wpg: describes, checks, decodes and encodes WPG files through the filter module.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "host/filter_module.h"
#include "host/host_files.h"
#include "tool/command_line.h"
#include "tool/commands.h"
#include "tool/interrupt_cleanup.h"
#include "tool/option_table.h"
#include "tool/output_checks.h"

#if defined(_WIN32)
// The C runtime expands wildcards in the arguments (`*.png`, `photo?.bmp`)
// as Windows programs do, since cmd and PowerShell pass them on unexpanded;
// a quoted argument, or one that matches nothing, stays as it is.
extern "C" {
int _dowildcard = -1;
}
#endif

using namespace wpghost;

namespace {

#if defined(_WIN32)
constexpr char BUILD_TARGET[] = "32-bit Windows (i686-w64-mingw32)";
#else
constexpr char BUILD_TARGET[] = "32-bit Linux (i686-linux-gnu)";
#endif
#if defined(__clang__)
constexpr char COMPILER[] = "clang " __clang_version__;
#else
constexpr char COMPILER[] = "GCC " __VERSION__;
#endif

int PrintVersion()
{
    FilterModule module;
    std::string message;
    bool loaded = OpenFilterModule(&module, "", &message);
    std::printf("wpg %s\nWPG filter module %s: %s\nbuilt for %s with %s\n", WPG_VERSION, WPG_VERSION,
                loaded ? module.path.c_str() : ("cannot be loaded: " + message).c_str(), BUILD_TARGET,
                COMPILER);
    return 0;
}

int Run(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::string message;
    if (!ParseCommandLine(arguments, &line, &message)) {
        std::fprintf(stderr, "wpg: %s\nTry 'wpg --help' for more information.\n", message.c_str());
        return 2;
    }
    if (line.command == Command::Help) {
        std::printf("%s", UsageText().c_str());
        return 0;
    }
    if (line.command == Command::Version) {
        return PrintVersion();
    }
    InstallInterruptCleanup();

    FilterModule module;
    if (!OpenFilterModule(&module, "", &message)) {
        std::fprintf(stderr, "wpg: %s\n", message.c_str());
        return 1;
    }
    size_t refused = 0;
    if (line.command == Command::Decode || line.command == Command::Encode) {
        line.allTasks = line.tasks;
        refused = CheckOutputs(&line);
    }
    int status = 1;
    switch (line.command) {
    case Command::Info: status = RunInfo(&module, line); break;
    case Command::Check: status = RunCheck(&module, line); break;
    case Command::Decode: status = RunDecode(&module, line); break;
    case Command::Encode: status = RunEncode(&module, line); break;
    default: break;
    }
    // The module stays loaded until the process ends, which unloads it.
    return refused != 0 ? 1 : status;
}

// Runs the tool with nothing escaping, and reports a standard output that
// could not be written.
int Guarded(const std::vector<std::string>& arguments)
{
    int status;
    try {
        status = Run(arguments);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "wpg: out of memory\n");
        status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wpg: unexpected failure: %s\n", error.what());
        status = 1;
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "wpg: standard output: %s\n",
                     SystemErrorText(errno != 0 ? errno : EIO).c_str());
        status = 1;
    }
    return status;
}

}  // namespace

#if defined(_WIN32)
// The command line arrives as UTF-16 and is handed on as UTF-8, the form
// every file name takes in the tool and the host.
int wmain(int argc, wchar_t** argv)
{
    // The same bytes on the standard output as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A console shows the UTF-8 the tool prints.
    UINT consolePage = GetConsoleOutputCP();
    bool console = _isatty(_fileno(stdout)) || _isatty(_fileno(stderr));
    if (console) {
        SetConsoleOutputCP(CP_UTF8);
    }
    int status;
    try {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(Utf8Text(argv[i]));
        }
        status = Guarded(arguments);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "wpg: out of memory\n");
        status = 1;
    }
    if (console) {
        SetConsoleOutputCP(consolePage);
    }
    return status;
}
#else
int main(int argc, char** argv)
{
    try {
        return Guarded(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "wpg: out of memory\n");
        return 1;
    }
}
#endif
