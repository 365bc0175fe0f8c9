#include "tests/support/filter_module.h"

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
constexpr char MODULE_NAME[] = "wpgfilter.dll";

void* OpenModule()
{
    return LoadLibraryA(MODULE_NAME);
}

void* Find(void* handle, int ordinal, const char*)
{
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle), MAKEINTRESOURCEA(ordinal)));
}

void CloseModule(void* handle)
{
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
std::string ModulePath()
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : ".";
    return path.substr(0, path.rfind('/') + 1) + "libwpgfilter.so";
}

void* OpenModule()
{
    return dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* Find(void* handle, int, const char* name)
{
    return dlsym(handle, name);
}

void CloseModule(void* handle)
{
    dlclose(handle);
}
#endif

}  // namespace

bool LoadFilterModule(FilterModule* module)
{
    module->handle = OpenModule();
    if (module->handle == nullptr) {
        return false;
    }
    module->info = reinterpret_cast<InfoFunction>(Find(module->handle, EXPORT_ORDINAL_INFO, "fltInfo"));
    module->load = reinterpret_cast<LoadFunction>(Find(module->handle, EXPORT_ORDINAL_LOAD, "fltLoad"));
    module->save = reinterpret_cast<SaveFunction>(Find(module->handle, EXPORT_ORDINAL_SAVE, "fltSave"));
    return module->info != nullptr && module->load != nullptr && module->save != nullptr;
}

void UnloadFilterModule(FilterModule* module)
{
    if (module->handle != nullptr) {
        CloseModule(module->handle);
    }
    *module = FilterModule{};
}

bool FilterModuleMapped()
{
#if defined(_WIN32)
    return GetModuleHandleA(MODULE_NAME) != nullptr;
#else
    void* handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
#endif
}

const FilterModule& SharedFilterModule()
{
    static FilterModule module = [] {
        FilterModule loaded;
        if (!LoadFilterModule(&loaded)) {
            std::abort();
        }
        return loaded;
    }();
    return module;
}
