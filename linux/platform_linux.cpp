// The platform calls on Linux that kernel32 answers on Windows: atomic
// counters, thread identifiers, yielding, the temporary directory, the main
// module.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "context/platform.h"
#include "linux/thread_use.h"

namespace {

// The calling thread's id, 0 until it is first asked for. Windows reads the
// id from memory; here it costs a system call, and the registry asks for it
// under its lock on every redirected call, so each thread asks once.
thread_local uint32_t cachedThreadId = 0;

// In a forked child the one thread that goes on is the one that forked,
// under a new id: it asks again.
void ForgetThreadIdInChild()
{
    cachedThreadId = 0;
}

__attribute__((constructor)) void WatchForks()
{
    pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);
}

}  // namespace

extern "C" {

int32_t STDCALL PlatformIncrement(volatile int32_t* counter)
{
    return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

int32_t STDCALL PlatformDecrement(volatile int32_t* counter)
{
    return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

uint32_t STDCALL PlatformThreadId()
{
    NoteThreadUse();
    if (cachedThreadId == 0) {
        cachedThreadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return cachedThreadId;
}

void STDCALL PlatformYield()
{
    sched_yield();
}

void STDCALL PlatformNap(uint32_t microseconds)
{
    timespec wait = {0, static_cast<long>(microseconds) * 1000};
    nanosleep(&wait, nullptr);
}

// As GetTempPathA: TMPDIR (or /tmp) with a trailing separator. When the buffer
// is too small, nothing is written and the size it needs is returned.
uint32_t STDCALL PlatformTempPath(uint32_t size, char* buffer)
{
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') {
        directory = "/tmp";
    }
    size_t length = std::strlen(directory);
    bool addSeparator = directory[length - 1] != '/';
    size_t needed = length + (addSeparator ? 1 : 0);
    if (needed + 1 > size) {
        return static_cast<uint32_t>(needed + 1);
    }
    std::memcpy(buffer, directory, length);
    if (addSeparator) {
        buffer[length] = '/';
    }
    buffer[needed] = '\0';
    return static_cast<uint32_t>(needed);
}

ModuleHandle STDCALL PlatformMainModule()
{
    // The program's own handle; dlopen of no name never loads anything.
    static void* const mainProgram = dlopen(nullptr, RTLD_LAZY);
    return mainProgram;
}

}  // extern "C"
