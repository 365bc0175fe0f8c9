// Attach and detach notifications for modules on Linux (see module_loader.h).
#include "linux/module_loader.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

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

// What the process detach of an ending process carries, as on Windows.
void* const PROCESS_ENDING = reinterpret_cast<void*>(uintptr_t{1});

// Set once exit() has begun, main's return included.
std::atomic<bool> processEnding{false};
bool exitWatchArmed = false;  // under loaderLock

void NoteProcessEnding()
{
    processEnding.store(true);
}

// exit() runs its handlers newest first, and the C library registers the one
// that runs the shared objects' destructors (and so the modules' detach) just
// before it calls main. A handler registered at a module's attach, that is
// when a host loads the module after main started, therefore runs before the
// detach at exit. At dlclose it does not run; it goes with the stand-in's own
// unload, which follows its modules'. (Registered from this library's
// constructor it would run too late whenever the program is linked with it.)
void ArmExitWatch()
{
    if (!exitWatchArmed) {
        exitWatchArmed = std::atexit(NoteProcessEnding) == 0;
    }
}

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
    ArmExitWatch();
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
    entry(module, MODULE_PROCESS_DETACH, processEnding.load() ? PROCESS_ENDING : nullptr);
}

}  // extern "C"
