/*
 * Finds the filter module's file, loads it and fills a FilterModule with the library handle and
 * the addresses of its three operations. OpenFilterModule settles the path first, from the
 * caller's directory or from ProgramDirectory, then loads and looks the operations up. A library
 * lacking one of them goes back through CloseFilterModule, so a failed open leaves neither handle
 * nor operations set, though path still names the file tried.
 */
#include "host/filter_module.h"

#include <cassert>

#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "host/host_files.h"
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
    return GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    return access(path.c_str(), F_OK) == 0;
#endif
}

}  // namespace

// Empty when the system gives no name; OpenFilterModule then tries the bare file name.
std::string ProgramDirectory()
{
#if defined(_WIN32)
    // By its UTF-16 name, in a buffer grown until the whole name fits.
    std::vector<wchar_t> path(MAX_PATH + 1);
    DWORD length = 0;
    for (;;) {
        // A name that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length means a whole name. The size doubles from 261 and stops at 33408, the
        // first to reach 32768.
        length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0 || length < path.size() || path.size() >= 32768) {
            break;
        }
        path.resize(path.size() * 2);
    }
    std::string program = length < path.size() ? Utf8Text(std::wstring(path.data(), length)) : std::string();
    size_t slash = program.find_last_of("\\/");
#else
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    // readlink writes no terminating zero, so the length bounds the text; -1 on failure gives an
    // empty string.
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    size_t slash = program.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

bool OpenFilterModule(FilterModule* module, const std::string& directory, std::string* message)
{
    std::string dir = directory.empty() ? ProgramDirectory() : directory;
    // An empty directory gets no separator, which would turn the path into one from the root.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
        dir += '/';
    }
    module->path = dir + MODULE_FILE;
    // An installed program on Linux finds the module in the prefix's library
    // folder (the one it was installed to), beside the program's bin folder.
    const std::string installed = dir + "../" + WPGHOST_INSTALL_LIBDIR + "/" + MODULE_FILE;
    // A module beside the program wins. When neither file exists the path stays there, and the
    // load failure is reported for it.
    if (directory.empty() && !FileExists(module->path) && FileExists(installed)) {
        module->path = installed;
    }
#if defined(_WIN32)
    HMODULE handle = LoadLibraryW(WideText(module->path).c_str());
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
    // RTLD_NOW makes unresolved symbols fail here instead of during a later call.
    void* handle = dlopen(module->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its text once read, so it is called once and kept.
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
        // The handle is already stored, so this unloads the library too.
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
    // A cleared handle makes a second close skip the unloading.
    module->handle = nullptr;
    ModuleAccess::SetOperations<void*>(module, nullptr, nullptr, nullptr);
}

}  // namespace wpghost
