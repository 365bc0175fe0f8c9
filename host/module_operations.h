// The filter module's operations with their types, for the host library's
// own sources and the tests (not installed: the types are the module's).
#pragma once

#include <cstring>

#include "filter/exports.h"
#include "host/filter_module.h"

namespace wpghost {

struct ModuleAccess {
    // Stores the addresses dlsym or GetProcAddress gave (null for none); the
    // pointers have the same size and representation on both targets.
    template <typename Address>
    static void SetOperations(FilterModule* module, Address info, Address load, Address save)
    {
        static_assert(sizeof(Address) == sizeof(FilterModule::Operation));
        std::memcpy(&module->info_, &info, sizeof info);
        std::memcpy(&module->load_, &load, sizeof load);
        std::memcpy(&module->save_, &save, sizeof save);
    }

    static bool HasOperations(const FilterModule& module)
    {
        return module.info_ != nullptr && module.load_ != nullptr && module.save_ != nullptr;
    }

    static InfoFunction Info(const FilterModule& module) { return reinterpret_cast<InfoFunction>(module.info_); }
    static LoadFunction Load(const FilterModule& module) { return reinterpret_cast<LoadFunction>(module.load_); }
    static SaveFunction Save(const FilterModule& module) { return reinterpret_cast<SaveFunction>(module.save_); }
};

// Null when the module is not open.
inline InfoFunction ModuleInfo(const FilterModule& module)
{
    return ModuleAccess::Info(module);
}

inline LoadFunction ModuleLoad(const FilterModule& module)
{
    return ModuleAccess::Load(module);
}

inline SaveFunction ModuleSave(const FilterModule& module)
{
    return ModuleAccess::Save(module);
}

}  // namespace wpghost
