// The module's spin locks across fork on Linux. A child forked while another
// thread held contextLock or registryLock would find that lock held for
// ever: the holder does not exist in the child. So the forking thread takes
// both before the fork, in their order (contextLock, then registryLock), and
// gives them back after it, in the parent and in the child.
#include <pthread.h>

#include "context/registry.h"
#include "context/thread_context.h"

namespace {

void TakeLocksBeforeFork()
{
    AcquireSpinLock(&contextLock);
    AcquireSpinLock(&registryLock);
}

void GiveLocksBackInParent()
{
    ReleaseSpinLock(&registryLock);
    ReleaseSpinLock(&contextLock);
}

// The child's only thread holds both. Their counters may also hold the
// increment of a parent's thread that was trying for the lock at the moment
// of the fork and is not there to take it back, so they start again at 0.
void GiveLocksBackInChild()
{
    registryLock.counter = 0;
    contextLock.counter = 0;
}

__attribute__((constructor)) void WatchForks()
{
    pthread_atfork(TakeLocksBeforeFork, GiveLocksBackInParent, GiveLocksBackInChild);
}

}  // namespace
