/*
 * Opens the filter module once per process, on first use, printing the error and aborting if that
 * fails, and can tell whether the module is mapped without loading it.
 */
#include "tests/support/filter_module.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace wpghost;

bool FilterModuleMapped()
{
#if defined(_WIN32)
    return GetModuleHandleA("wpgfilter.dll") != nullptr;
#else
    // RTLD_NOLOAD finds only a library already loaded, yet still takes a reference, which dlclose
    // must give back.
    void* handle = dlopen((ProgramDirectory() + "libwpgfilter.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
#endif
}

const FilterModule& SharedFilterModule()
{
    static FilterModule module;
    static const bool opened = [] {
        std::string message;
        if (!OpenFilterModule(&module, "", &message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::abort();
        }
        return true;
    }();
    (void)opened;
    return module;
}
