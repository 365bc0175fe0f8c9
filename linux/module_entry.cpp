// Announces libwpgfilter.so to the stand-in loader when it is loaded and
// unloaded, so that its DllMain receives the notifications Windows would send.
#include "context/dll_main.h"
#include "linux/module_loader.h"

namespace {

char moduleIdentity;  // its address stands for the module's handle

__attribute__((constructor)) void AnnounceLoad()
{
    StandInAttachModule(DllMain, &moduleIdentity);
}

__attribute__((destructor)) void AnnounceUnload()
{
    StandInDetachModule(DllMain, &moduleIdentity);
}

}  // namespace
