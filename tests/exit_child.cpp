// A host that ends while one of its threads is inside the module: main
// returns while a worker thread sits in load's row callback. Run by
// exit_test, which expects exit status 0, no output and no file.
//
// On Windows the system stops the worker before the module's process detach.
// On Linux the worker runs on through exit(), so here it is held until every
// shared object's destructor has run (the module's process detach, the
// stand-in's own) and then let back into the module: the load must finish
// through the host's file functions, a save without snapshot must go through
// them too rather than to the real disk, and the stand-in's window manager
// must refuse what it no longer has the tables for.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "context/hot_key.h"
#include "common/result_codes.h"
#include "host/module_operations.h"
#include "tests/support/load_host.h"
#include "tests/support/save_host.h"
#include "tests/support/wpg_bytes.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cxxabi.h>

#include "linux/window_inspection.h"
#endif

using namespace wpghost;

namespace {

using namespace wpgtest;

constexpr char DISK_NAME[] = "exit-child.wpg";

enum Stage { STARTING, INSIDE, LET_BACK_IN, DONE };
std::atomic<int> stage{STARTING};

// What the worker uses outlives main: made once, never freed (the static
// destructors run at exit, before the worker is let back in).
FilterModule* module = new FilterModule;
LoadHost* load = new LoadHost;
char failure[200];

void Fail(const char* what)
{
    if (failure[0] == '\0') {
        std::snprintf(failure, sizeof failure, "exit_child: %s\n", what);
    }
}

bool WaitFor(int wanted)
{
    for (int i = 0; i < 1000 && stage.load() != wanted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return stage.load() == wanted;
}

void Worker()
{
    // Three rows read a byte at a time, so that the load reads on after the
    // callback of row 0 comes back.
    load->files.files["image.wpg"] = SimpleFile(2, 3, 8, {0x82, 1, 0x82, 2, 0x82, 3});
    load->request.readBufferSize = 1;
    load->request.bitmap->height = 3;
    load->keepBytes = 2;
    load->answer = [](const DeliveredRow& row) {
        if (row.index == 0) {
            stage = INSIDE;
            while (stage.load() != LET_BACK_IN) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return 1;
    };
    if (ModuleLoad(*module)(&load->request) != RC_OK || load->rows.size() != 3 ||
        load->rows[2].bytes != Bytes{3, 3}) {
        Fail("the load did not finish through the host's file functions");
    }

    // The thread's context still holds the load's file functions.
    auto* save = new SaveHost(1, 1, 8);
    save->request.fileName = DISK_NAME;
    save->request.settings = nullptr;
    if (ModuleSave(*module)(&save->request) != RC_OK || load->files.files[DISK_NAME].size() != 820) {
        Fail("the save without snapshot lost the host's file functions");
    }

#if !defined(_WIN32)
    ModuleHandle main = PlatformMainModule();
    if (StandInWindowClassProcedure(HOTKEY_CLASS_NAME, main) != nullptr ||
        PlatformRegisterWindowClass("ExitChildClass", main, PlatformDefaultWindowProcedure) != 0 ||
        PlatformCreateWindow(0, HOTKEY_CLASS_NAME, 0, 0, 0, 1, 1, main) != nullptr) {
        Fail("the window manager answered after its tables were gone");
    }
#endif
    stage = DONE;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

#if !defined(_WIN32)
// Lets the worker back in and waits for it. exit() runs its handlers newest
// first; the C library registers the one that runs the shared objects'
// destructors just before main, so a handler registered from the program's
// pre-initialization runs after all of them.
void LetTheWorkerBackIn(void*)
{
    if (stage.load() != INSIDE) {
        return;  // main failed and said why
    }
    stage = LET_BACK_IN;
    if (!WaitFor(DONE)) {
        Fail("the worker did not come back out of the module");
    }
    if (failure[0] != '\0') {
        std::fputs(failure, stderr);
        _exit(1);
    }
}

void RegisterTheHold(int, char**, char**)
{
    abi::__cxa_atexit(LetTheWorkerBackIn, nullptr, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const registerTheHold)(int, char**,
                                                                              char**) =
    RegisterTheHold;
#endif

}  // namespace

int main()
{
    std::string message;
    if (!OpenFilterModule(module, "", &message)) {
        std::fprintf(stderr, "exit_child: %s\n", message.c_str());
        return 1;
    }
    std::thread(Worker).detach();
    if (!WaitFor(INSIDE)) {
        std::fputs("exit_child: the worker never reached the row callback\n", stderr);
        return 1;
    }
    return 0;  // with the worker inside the module
}
