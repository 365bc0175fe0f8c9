#include "tool/batch.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

struct Shared {
    const FilterModule* module;
    const std::vector<std::string>* names;
    const BatchWork* work;
    std::atomic<size_t> next{0};
    std::mutex lock;                 // guards what follows, and the output
    size_t done = 0;
    size_t failed = 0;
    bool progress = false;
    size_t progressWidth = 0;
    std::vector<std::string> lines;  // report lines, by file
};

void ClearProgress(Shared* shared)
{
    if (shared->progressWidth > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shared->progressWidth), "");
        shared->progressWidth = 0;
    }
}

void ShowProgress(Shared* shared, const std::string& name)
{
    ClearProgress(shared);
    std::string text = "[" + std::to_string(shared->done) + "/" +
                       std::to_string(shared->names->size()) + "] " + name;
    if (text.size() > 79) {
        text = text.substr(0, 76) + "...";
    }
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
    shared->progressWidth = text.size();
}

void Worker(Shared* shared)
{
    HostSession session(shared->module);
    for (;;) {
        size_t index = shared->next.fetch_add(1);
        if (index >= shared->names->size()) {
            return;
        }
        std::string text;
        bool ok;
        try {
            ok = (*shared->work)(index, &session, &text);
        } catch (const std::bad_alloc&) {
            ok = false;
            text = "out of memory";
        }
        std::lock_guard<std::mutex> guard(shared->lock);
        ++shared->done;
        const std::string& name = (*shared->names)[index];
        if (ok) {
            shared->lines[index] = text;
        } else {
            ++shared->failed;
            ClearProgress(shared);
            std::fprintf(stderr, "wpg: %s: %s\n", name.c_str(), text.c_str());
        }
        if (shared->progress) {
            ShowProgress(shared, name);
        }
    }
}

}  // namespace

bool ErrorIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

size_t RunBatch(const FilterModule* module, const std::vector<std::string>& names, int32_t threads,
                const BatchWork& work)
{
    Shared shared;
    shared.module = module;
    shared.names = &names;
    shared.work = &work;
    shared.progress = ErrorIsTerminal() && names.size() > 1;
    shared.lines.resize(names.size());

    size_t count = threads > 0 ? static_cast<size_t>(threads) : std::thread::hardware_concurrency();
    if (count == 0) count = 1;
    if (count > names.size()) count = names.size();
    std::vector<std::thread> workers;
    for (size_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back(Worker, &shared);
        } catch (const std::system_error&) {
            break;  // go on with the threads there are
        }
    }
    Worker(&shared);
    for (std::thread& worker : workers) {
        worker.join();
    }
    ClearProgress(&shared);
    for (const std::string& line : shared.lines) {
        if (!line.empty()) {
            std::printf("%s\n", line.c_str());
        }
    }
    return shared.failed;
}
