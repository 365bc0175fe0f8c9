/*
 * Ties the release of slots and thread entries to the loader's process and thread notices.
 */
#include "context/dll_main.h"

#include "context/registry.h"

extern "C" int32_t STDCALL DllMain(ModuleHandle, uint32_t reason, void* reserved)
{
    switch (reason) {
    case MODULE_PROCESS_ATTACH:
        ++attachCount;
        break;
    case MODULE_PROCESS_DETACH:
        // The decrement stands first so that the count drops even when reserved prevents the
        // release.
        if (--attachCount == 0 && reserved == nullptr) {
            ReleaseAllSlots();
        }
        break;
    case MODULE_THREAD_DETACH:
        ReleaseThreadEntries();
        break;
    default:
        break;
    }
    return 1;
}
