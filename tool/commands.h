// The tool's commands. Each returns the exit status: 0 when every file
// went well, 1 when any failed.
#pragma once

#include "host/filter_module.h"
#include "tool/command_line.h"

int RunInfo(const wpghost::FilterModule* module, const CommandLine& line);
int RunCheck(const wpghost::FilterModule* module, const CommandLine& line);
int RunDecode(const wpghost::FilterModule* module, const CommandLine& line);
int RunEncode(const wpghost::FilterModule* module, const CommandLine& line);
