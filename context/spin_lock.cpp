#include "context/spin_lock.h"

#include "context/platform.h"

namespace {

// How a waiter waits. It looks at the counter, and between two looks pauses
// a few times, so that it does not keep pulling the counter's cache line
// away from the holder, who must write it to give the lock back. After a
// bounded number of looks it yields the processor (a holder that lost its
// processor gets it back), and after a number of yields in a row it naps,
// leaving the processor to the threads that have work. An acquire that
// finds the lock free does none of this.
constexpr uint32_t PAUSES_PER_LOOK = 4;
constexpr uint32_t LOOKS_BEFORE_YIELD = 32;
constexpr uint32_t YIELDS_BEFORE_NAP = 8;
constexpr uint32_t NAP_MICROSECONDS = 50;
constexpr uint32_t MAX_BACKOFF = 1024;

inline void Pause()
{
    __asm__ __volatile__("pause" ::: "memory");
}

}  // namespace

// The thread whose increment brings the counter to 1 holds the lock, any
// other takes its increment back. Waiters only read the counter until it is 0 before they
// try, so they do not keep it above 0 for one another.
void AcquireSpinLock(SpinLock* lock)
{
    uint32_t looks = 0;
    uint32_t yields = 0;
    uint32_t backoff = 1;
    for (;;) {
        while (lock->counter != 0) {
            if (++looks < LOOKS_BEFORE_YIELD) {
                for (uint32_t i = 0; i < PAUSES_PER_LOOK; ++i) {
                    Pause();
                }
                continue;
            }
            looks = 0;
            if (++yields < YIELDS_BEFORE_NAP) {
                PlatformYield();
            } else {
                yields = 0;
                PlatformNap(NAP_MICROSECONDS);
            }
        }
        if (PlatformIncrement(&lock->counter) == 1) {
            return;
        }
        PlatformDecrement(&lock->counter);
        // Lost the race with other waiters: stand back a growing while, so
        // that they do not all try again at the same moment.
        for (uint32_t i = 0; i < backoff; ++i) {
            Pause();
        }
        backoff = backoff < MAX_BACKOFF ? backoff * 2 : MAX_BACKOFF;
        looks += backoff / PAUSES_PER_LOOK;
    }
}

void ReleaseSpinLock(SpinLock* lock)
{
    PlatformDecrement(&lock->counter);
}
