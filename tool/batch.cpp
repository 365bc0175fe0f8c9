/*
 * Worker threads draw file indexes from one atomic counter until it passes the last name, so a
 * slow file holds up only its own thread. The work runs outside the lock, which is taken to record
 * the outcome and write to the standard error. Results are stored by file index, so report lines
 * come out in the order of the names, whichever file finishes first. RunBatch is a worker too, and
 * reads the results without the lock once the others are joined.
 */
#include "tool/batch.h"

#include "tool/progress.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

using namespace wpghost;

namespace {

constexpr int32_t DEFAULT_MAX_THREADS = 8;

struct Shared {
    const FilterModule* module;
    const std::vector<std::string>* names;
    const BatchWork* work;
    std::atomic<size_t> next{0};
    std::mutex lock;                 // guards what follows, and the output
    size_t done = 0;
    size_t failed = 0;
    bool progress = false;
    // Length of the progress line now on the terminal, 0 when there is none.
    size_t progressWidth = 0;
    std::vector<std::string> lines;  // report lines, by file
    std::vector<std::string> failures;
};

void ClearProgress(Shared* shared)
{
    if (shared->progressWidth > 0) {
        // Overwrites the line with as many spaces as it had characters, then returns to its start.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shared->progressWidth), "");
        shared->progressWidth = 0;
    }
}

void ShowProgress(Shared* shared, const std::string& name)
{
    ClearProgress(shared);
    std::string text = "[" + std::to_string(shared->done) + "/" +
                       std::to_string(shared->names->size()) + "] " + name;
    // A line that wrapped could not be erased with a carriage return; 76 characters and three dots
    // make 79.
    if (text.size() > 79) {
        text = text.substr(0, 76) + "...";
    }
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
    shared->progressWidth = text.size();
}

// The work for one file, with whatever it throws turned into its failure.
bool DoWork(Shared* shared, size_t index, HostSession* session, std::string* text)
{
    // The handlers go from specific to general, since std::exception would catch the first three
    // kinds as well. An exception leaving a thread would end the whole process.
    try {
        return (*shared->work)(index, session, text);
    } catch (const std::length_error&) {
        *text = "too large for memory";
    } catch (const std::bad_alloc&) {
        *text = "out of memory";
    } catch (const std::system_error& error) {
        *text = error.what();
    } catch (const std::exception& error) {
        *text = std::string("unexpected failure: ") + error.what();
    } catch (...) {
        *text = "unexpected failure";
    }
    return false;
}

void Worker(Shared* shared)
{
    HostSession session(shared->module);
    for (;;) {
        // Each index goes to one worker only. Every worker overshoots once before it stops: with 3
        // files and 2 workers the counter ends at 5.
        size_t index = shared->next.fetch_add(1);
        if (index >= shared->names->size()) {
            return;
        }
        std::string text;
        bool ok = DoWork(shared, index, &session, &text);
        std::lock_guard<std::mutex> guard(shared->lock);
        ++shared->done;
        const std::string& name = (*shared->names)[index];
        if (ok) {
            shared->lines[index] = std::move(text);
        } else {
            ++shared->failed;
            // Copied, not moved, because the message below still prints the text.
            shared->failures[index] = text;
            ClearProgress(shared);
            std::fprintf(stderr, "wpg: %s: %s\n", name.c_str(), text.c_str());
        }
        if (shared->progress) {
            ShowProgress(shared, name);
        }
    }
}

}  // namespace

int32_t ProcessorCount()
{
    int32_t count = 0;
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Each step clears the lowest set bit, so the mask 1011 takes three steps and counts 3.
        for (; process != 0; process &= process - 1) {
            ++count;
        }
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        count = CPU_COUNT(&set);
    }
#endif
    // Reached when the affinity query failed. hardware_concurrency may itself return 0, hence the
    // minimum of 1 below.
    if (count <= 0) {
        count = static_cast<int32_t>(std::thread::hardware_concurrency());
    }
    return count > 0 ? count : 1;
}

int32_t BatchThreads(int32_t requested, bool* capped)
{
    int32_t processors = ProcessorCount();
    *capped = requested > processors;
    // With 4 processors, 0 gives 4, 2 gives 2, and 6 gives 4 with *capped set; with 16 processors,
    // 0 gives 8.
    if (requested <= 0) {
        return processors < DEFAULT_MAX_THREADS ? processors : DEFAULT_MAX_THREADS;
    }
    return *capped ? processors : requested;
}

size_t RunBatch(const FilterModule* module, const std::vector<std::string>& names, const BatchStyle& style,
                const BatchWork& work)
{
    const auto start = std::chrono::steady_clock::now();
    const int32_t threads = style.threads;
    const bool terminal = ErrorIsTerminal();
    Shared shared;
    shared.module = module;
    shared.names = &names;
    shared.work = &work;
    shared.progress = terminal && !style.quiet && names.size() > 1;
    shared.lines.resize(names.size());
    shared.failures.resize(names.size());

    bool capped = false;
    size_t count = static_cast<size_t>(BatchThreads(threads, &capped));
    if (capped) {
        std::fprintf(stderr, "wpg: -j %d is more than the %zu processors: converting %zu files at a time\n",
                     threads, count, count);
    }
    if (count > names.size()) count = names.size();
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is the first worker. With no names count is 0, and no
    // thread is started.
    for (size_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back(Worker, &shared);
        } catch (const std::system_error& error) {
            // i is the number of workers including this thread: if the start fails at i = 3, two
            // threads run beside it.
            std::fprintf(stderr, "wpg: cannot start another thread (%s): converting %zu files at a time\n",
                         error.code().message().c_str(), i);
            break;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "wpg: no memory to start another thread: converting %zu files at a time\n", i);
            break;
        }
    }
    Worker(&shared);
    for (std::thread& worker : workers) {
        worker.join();
    }
    ClearProgress(&shared);
    if (style.reportLines) {
        for (const std::string& line : shared.lines) {
            if (!line.empty()) {
                std::printf("%s\n", line.c_str());
            }
        }
    }
    if (names.size() > 1 && !style.quiet && (terminal || style.summary)) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Pushes the report lines out before the summary, as the two streams are buffered
        // separately.
        std::fflush(stdout);
        std::fprintf(stderr, "wpg: %zu files in %.1f s: %zu done, %zu failed\n", names.size(), seconds,
                     names.size() - shared.failed, shared.failed);
    }
    if (style.failures != nullptr) {
        *style.failures = std::move(shared.failures);
    }
    if (style.reports != nullptr) {
        *style.reports = std::move(shared.lines);
    }
    return shared.failed;
}
