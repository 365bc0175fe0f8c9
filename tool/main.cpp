// wpg: describes, checks, decodes and encodes WPG files through the filter module.
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/filter_module.h"
#include "tool/command_line.h"
#include "tool/commands.h"

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // The same bytes on the standard output as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLine line;
    std::string message;
    if (!ParseCommandLine(arguments, &line, &message)) {
        std::fprintf(stderr, "wpg: %s\n%s", message.c_str(), USAGE);
        return 2;
    }
    if (line.command == Command::Help) {
        std::printf("%s", USAGE);
        return 0;
    }

    FilterModule module;
    if (!OpenFilterModule(&module, "", &message)) {
        std::fprintf(stderr, "wpg: %s\n", message.c_str());
        return 1;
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
    std::fflush(stdout);
    return status;
}
