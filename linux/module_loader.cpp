// Attach and detach notifications for modules on Linux (see module_loader.h).
#include "linux/module_loader.h"

#include <pthread.h>

#include "linux/thread_use.h"

namespace {

struct AttachedModule {
    ModuleEntryPoint entry;
    ModuleHandle module;
};

constexpr int MAX_MODULES = 16;

// Serializes every notification, as the Windows loader lock does. A plain
// static mutex: it must outlive the static destructors run at process exit.
pthread_mutex_t loaderLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class LoaderLockGuard {
public:
    LoaderLockGuard() { pthread_mutex_lock(&loaderLock); }
    ~LoaderLockGuard() { pthread_mutex_unlock(&loaderLock); }
    LoaderLockGuard(const LoaderLockGuard&) = delete;
    LoaderLockGuard& operator=(const LoaderLockGuard&) = delete;
};
AttachedModule modules[MAX_MODULES];
int moduleCount = 0;

void STDCALL SendThreadDetach()
{
    LoaderLockGuard guard;
    for (int i = 0; i < moduleCount; ++i) {
        modules[i].entry(modules[i].module, MODULE_THREAD_DETACH, nullptr);
    }
}

}  // namespace

extern "C" {

void STDCALL StandInAttachModule(ModuleEntryPoint entry, ModuleHandle module)
{
    LoaderLockGuard guard;
    SetThreadDetachHandler(SendThreadDetach);
    if (moduleCount < MAX_MODULES) {
        modules[moduleCount++] = {entry, module};
    }
    entry(module, MODULE_PROCESS_ATTACH, nullptr);
}

void STDCALL StandInDetachModule(ModuleEntryPoint entry, ModuleHandle module)
{
    LoaderLockGuard guard;
    for (int i = 0; i < moduleCount; ++i) {
        if (modules[i].entry == entry && modules[i].module == module) {
            modules[i] = modules[--moduleCount];
            break;
        }
    }
    entry(module, MODULE_PROCESS_DETACH, nullptr);
}

}  // extern "C"
