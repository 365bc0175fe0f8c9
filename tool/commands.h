// The tool's commands. Each returns the exit status: 0 when every file
// went well, 1 when any failed.
#pragma once

#include "host/filter_module.h"
#include "tool/command_line.h"

int RunInfo(const FilterModule* module, const CommandLine& line);
int RunCheck(const FilterModule* module, const CommandLine& line);
int RunDecode(const FilterModule* module, const CommandLine& line);
int RunEncode(const FilterModule* module, const CommandLine& line);
