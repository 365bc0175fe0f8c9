/*
 * Ties a session to its module's count of live sessions and builds the session's state inside its
 * own storage.
 */
#include <new>

#include "host/session_state.h"

namespace wpghost {

HostSession::HostSession(const FilterModule* filterModule) : module(filterModule)
{
    SessionState* state = new (state_) SessionState{};
    FillHostSnapshot(&state->settings, &state->files);
    if (module != nullptr) {
        module->liveSessions.fetch_add(1);
    }
}

HostSession::~HostSession()
{
    // Placement new made the state, so its destructor is called by hand.
    StateOf(this).~SessionState();
    if (module != nullptr) {
        module->liveSessions.fetch_sub(1);
    }
}

}  // namespace wpghost
