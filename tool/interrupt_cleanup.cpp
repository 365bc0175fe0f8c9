/*
 * Deletes the temporary files when a signal or console event ends the process. On POSIX systems
 * the installer blocks the signals that are not already ignored, then starts a detached thread
 * that collects them with sigwait, so the removal runs as ordinary code and not inside a signal
 * handler. On Windows the system runs the registered handler on a thread of its own.
 */
#include "tool/interrupt_cleanup.h"

#include "host/replace_file.h"

using namespace wpghost;

#if defined(_WIN32)
#include <windows.h>

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    RemoveTemporariesForExit();
    ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
    return TRUE;
}

}  // namespace

void InstallInterruptCleanup()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

namespace {

constexpr int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

[[noreturn]] void WaitForInterruption(sigset_t set)
{
    int number = 0;
    while (sigwait(&set, &number) != 0) {
    }
    RemoveTemporariesForExit();
    // End as the signal ends a program, so that the parent sees it.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    // Unblocked before raise, because a blocked signal would only stay pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

}  // namespace

void InstallInterruptCleanup()
{
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int interruption : INTERRUPTIONS) {
        struct sigaction current;
        if (sigaction(interruption, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&set, interruption);
        }
    }
    sigset_t previous;
    // Blocked before the thread starts, since a new thread inherits its creator's mask.
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    try {
        std::thread(WaitForInterruption, set).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // no cleanup, but no deafness either
    }
}
#endif
