#include "host/filter_module.h"

#include <cassert>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include "host/module_operations.h"

namespace wpghost {

namespace {

#if defined(_WIN32)
constexpr char MODULE_FILE[] = "wpgfilter.dll";
#else
constexpr char MODULE_FILE[] = "libwpgfilter.so";
#endif

bool FileExists(const std::string& path)
{
#if defined(_WIN32)
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    return access(path.c_str(), F_OK) == 0;
#endif
}

}  // namespace

std::string ProgramDirectory()
{
#if defined(_WIN32)
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length < MAX_PATH ? length : 0);
    size_t slash = program.find_last_of("\\/");
#else
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    size_t slash = program.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

bool OpenFilterModule(FilterModule* module, const std::string& directory, std::string* message)
{
    std::string dir = directory.empty() ? ProgramDirectory() : directory;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
        dir += '/';
    }
    module->path = dir + MODULE_FILE;
    // An installed program on Linux finds the module in the prefix's library
    // folder (the one it was installed to), beside the program's bin folder.
    const std::string installed = dir + "../" + WPGHOST_INSTALL_LIBDIR + "/" + MODULE_FILE;
    if (directory.empty() && !FileExists(module->path) && FileExists(installed)) {
        module->path = installed;
    }
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(module->path.c_str());
    if (handle == nullptr) {
        *message = "cannot load the filter module " + module->path + " (system error " +
                   std::to_string(GetLastError()) + ")";
        return false;
    }
    module->handle = handle;
    ModuleAccess::SetOperations(module, GetProcAddress(handle, MAKEINTRESOURCEA(EXPORT_ORDINAL_INFO)),
                                GetProcAddress(handle, MAKEINTRESOURCEA(EXPORT_ORDINAL_LOAD)),
                                GetProcAddress(handle, MAKEINTRESOURCEA(EXPORT_ORDINAL_SAVE)));
#else
    void* handle = dlopen(module->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *message = "cannot load the filter module: " + std::string(reason ? reason : module->path);
        return false;
    }
    module->handle = handle;
    ModuleAccess::SetOperations(module, dlsym(handle, "fltInfo"), dlsym(handle, "fltLoad"),
                                dlsym(handle, "fltSave"));
#endif
    if (!ModuleAccess::HasOperations(*module)) {
        *message = "the filter module " + module->path + " lacks its describe, load or save operation";
        CloseFilterModule(module);
        return false;
    }
    return true;
}

void CloseFilterModule(FilterModule* module)
{
    assert(module->liveSessions.load() == 0 && "the filter module is closed while sessions of it live");
    if (module->handle != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module->handle));
#else
        dlclose(module->handle);
#endif
    }
    module->handle = nullptr;
    ModuleAccess::SetOperations<void*>(module, nullptr, nullptr, nullptr);
}

}  // namespace wpghost
