// Thread-end notification through a pthread key: its destructor runs on the
// ending thread before the thread is gone, so before pthread_join returns.
#include "linux/thread_use.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace {

// Key values: null, the thread has not used the stand-in (or its end has been
// announced); THREAD_USED, its end is to be announced; THREAD_ENDING, the
// announcement is running (calls made by the handler must not arm the key again).
void* const THREAD_USED = reinterpret_cast<void*>(uintptr_t{1});
void* const THREAD_ENDING = reinterpret_cast<void*>(uintptr_t{2});

pthread_key_t threadKey;
bool threadKeyReady = false;
std::atomic<ThreadDetachHandler> detachHandler{nullptr};

void OnThreadEnd(void* value)
{
    if (value != THREAD_USED) {
        return;  // THREAD_ENDING: the second round after the announcement
    }
    // A non-null value makes the system call this destructor once more; the
    // second call sees THREAD_ENDING and ends the round.
    pthread_setspecific(threadKey, THREAD_ENDING);
    ThreadDetachHandler handler = detachHandler.load();
    if (handler != nullptr) {
        handler();
    }
}

__attribute__((constructor)) void CreateThreadKey()
{
    threadKeyReady = pthread_key_create(&threadKey, OnThreadEnd) == 0;
}

__attribute__((destructor)) void DeleteThreadKey()
{
    if (threadKeyReady) {
        threadKeyReady = false;
        pthread_key_delete(threadKey);
    }
}

}  // namespace

void SetThreadDetachHandler(ThreadDetachHandler handler)
{
    detachHandler.store(handler);
}

void NoteThreadUse()
{
    if (threadKeyReady && pthread_getspecific(threadKey) == nullptr) {
        pthread_setspecific(threadKey, THREAD_USED);
    }
}
