// What a HostSession holds inside: the state of the host's file functions and
// the settings snapshot handed to the module. Not installed: the snapshot has
// the module's ThreadContext layout.
#pragma once

#include <new>

#include "context/thread_context.h"
#include "host/host_files.h"
#include "host/wpg_host.h"

namespace wpghost {

struct SessionState {
    HostFiles files;
    ThreadContext settings;
};

// True when the session's module is open, so that its operations can be called.
inline bool ModuleIsOpen(const HostSession* session)
{
    return session->module != nullptr && session->module->handle != nullptr;
}

// The state, made by HostSession's constructor in the session's storage and
// destroyed by its destructor (the file functions' read buffers).
inline SessionState& StateOf(HostSession* session)
{
    static_assert(sizeof(SessionState) <= sizeof session->state_, "HostSession's storage is too small");
    static_assert(alignof(SessionState) <= alignof(HostSession));
    return *std::launder(reinterpret_cast<SessionState*>(session->state_));
}

}  // namespace wpghost
