// The filter module, loaded at run time as the toolkit loads it: from the
// directory of the running program, its three operations found by ordinal
// (100, 101, 102) on Windows and by name on Linux.
#pragma once

#include <string>

#include "filter/exports.h"

namespace wpghost {

struct FilterModule {
    void* handle = nullptr;
    InfoFunction info = nullptr;
    LoadFunction load = nullptr;
    SaveFunction save = nullptr;
    std::string path;
};

// Loads the module from directory, or when directory is empty from the
// program's own directory, else from the library folder beside the program's
// folder in an installed tree (../lib, or the install's library folder).
// False with a message when the module or one of its operations cannot be
// found.
bool OpenFilterModule(FilterModule* module, const std::string& directory, std::string* message);

// Unloads the module; nothing happens when it is not loaded.
void CloseFilterModule(FilterModule* module);

// The directory of the running program, with a trailing separator.
std::string ProgramDirectory();

}  // namespace wpghost
