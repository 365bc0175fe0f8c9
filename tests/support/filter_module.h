// The filter module as a host sees it: loaded at run time, its operations
// found by ordinal (Windows) or by name (Linux).
#pragma once

#include "filter/exports.h"

struct FilterModule {
    void* handle = nullptr;
    InfoFunction info = nullptr;
    LoadFunction load = nullptr;
    SaveFunction save = nullptr;
};

// Loads wpgfilter.dll / libwpgfilter.so from the directory of the running
// program. False when it or one of its operations cannot be found.
bool LoadFilterModule(FilterModule* module);
void UnloadFilterModule(FilterModule* module);

// Whether the module is still mapped into the process.
bool FilterModuleMapped();

// The module loaded once for the whole test program.
const FilterModule& SharedFilterModule();
