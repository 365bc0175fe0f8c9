// The filter module's operations with their types, for the host library's
// own sources and the tests (not installed: the types are the module's).
#pragma once

#include "filter/exports.h"
#include "host/filter_module.h"

namespace wpghost {

// Null when the module is not open.
inline InfoFunction ModuleInfo(const FilterModule& module)
{
    return reinterpret_cast<InfoFunction>(module.info);
}

inline LoadFunction ModuleLoad(const FilterModule& module)
{
    return reinterpret_cast<LoadFunction>(module.load);
}

inline SaveFunction ModuleSave(const FilterModule& module)
{
    return reinterpret_cast<SaveFunction>(module.save);
}

}  // namespace wpghost
