#include "context/spin_lock.h"

#include "context/platform.h"

void AcquireSpinLock(SpinLock* lock)
{
    while (PlatformIncrement(&lock->counter) != 1) {
        PlatformDecrement(&lock->counter);
    }
}

void ReleaseSpinLock(SpinLock* lock)
{
    PlatformDecrement(&lock->counter);
}
