// threads_bench: many threads saving and loading small WPG files through the
// module at once, each with its own HostSession and its own file on disk.
//
//   threads_bench               N = 1, 2, 4, 8, the processor count and four
//                               times it; 64 KiB and 4 KiB reads
//   threads_bench --seconds S   each measurement runs S seconds (0.5)
//   threads_bench --rounds R    medians of R measurements (3)
//   threads_bench --threads N   only N threads (and 1, the baseline)
//
// One file is one save and one load back of a 256 x 256 8-bit photo-like
// image. Printed: files per second, the ratio to N times the one-thread
// figure of the same run (1.0 is perfect scaling), and the ratio to the
// best figure of the read size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_images.h"
#include "bench/module_runs.h"
#include "common/result_codes.h"
#include "host/module_operations.h"
#include "host/session_state.h"
#include "host/wpg_host.h"

using namespace wpghost;

namespace {

constexpr int32_t SIDE = 256;

struct Run {
    const FilterModule* module;
    const BenchImage* image;
    uint32_t readSize;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
};

void Worker(Run* run, const std::string& path, long long* files)
{
    HostSession session(run->module);
    uint32_t sum = 0;
    long long done = 0;
    while (!run->go.load()) {
        std::this_thread::yield();
    }
    const ThreadContext* settings = &StateOf(&session).settings;
    while (!run->stop.load(std::memory_order_relaxed)) {
        if (SaveThroughModule(ModuleSave(*run->module), settings, path.c_str(), *run->image) != RC_OK ||
            LoadThroughModule(ModuleLoad(*run->module), settings, path.c_str(), *run->image,
                              run->readSize, nullptr, &sum) != RC_OK) {
            run->failures.fetch_add(1);
            break;
        }
        ++done;
    }
    *files = done;
}

// Files per second of N threads over the given time.
double Measure(const FilterModule& module, const BenchImage& image, const std::filesystem::path& dir,
               int threads, uint32_t readSize, double seconds, bool* failed)
{
    Run run;
    run.module = &module;
    run.image = &image;
    run.readSize = readSize;
    std::vector<long long> files(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        std::string path = (dir / ("t" + std::to_string(t) + ".wpg")).string();
        workers.emplace_back(Worker, &run, path, &files[static_cast<size_t>(t)]);
    }
    auto start = std::chrono::steady_clock::now();
    run.go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    run.stop.store(true);
    for (std::thread& worker : workers) {
        worker.join();
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *failed |= run.failures.load() != 0;
    long long total = 0;
    for (long long n : files) total += n;
    return static_cast<double>(total) / elapsed;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 0.5;
    int rounds = 3;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            only = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--rounds R] [--threads N]\n", argv[0]);
            return 2;
        }
    }
    FilterModule module;
    std::string message;
    if (!OpenFilterModule(&module, "", &message)) {
        std::fprintf(stderr, "threads_bench: %s\n", message.c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error) /
                                ("threads_bench_" + std::to_string(std::chrono::steady_clock::now()
                                                                        .time_since_epoch().count()));
    if (!std::filesystem::create_directories(dir, error)) {
        std::fprintf(stderr, "threads_bench: cannot create %s\n", dir.string().c_str());
        return 1;
    }

    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, 2, 4, 8, processors, 4 * processors};
    if (only != 0) {
        counts = {1, only};
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    const BenchImage image = MakeImage(ImageKind::Photo8, SIDE, SIDE, 1);

    std::printf("%d processors; one file = save + load of a %dx%d 8-bit image on disk; "
                "medians of %d runs of %.2f s\n",
                processors, SIDE, SIDE, rounds, seconds);
    bool failed = false;
    for (uint32_t readSize : {65536u, 4096u}) {
        std::printf("\nreads of %u bytes\n%8s %12s %10s %8s\n", readSize, "threads", "files/s",
                    "x N*one", "x best");
        std::vector<double> figures;
        for (int threads : counts) {
            std::vector<double> runs;
            for (int r = 0; r < rounds; ++r) {
                runs.push_back(Measure(module, image, dir, threads, readSize, seconds, &failed));
            }
            figures.push_back(Median(runs));
        }
        const double one = figures[0];
        const double best = *std::max_element(figures.begin(), figures.end());
        for (size_t i = 0; i < counts.size(); ++i) {
            std::printf("%8d %12.0f %10.2f %8.2f\n", counts[i], figures[i],
                        figures[i] / (one * counts[i]), figures[i] / best);
        }
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir, error);
    CloseFilterModule(&module);
    if (failed) {
        std::fprintf(stderr, "threads_bench: a save or load failed\n");
        return 1;
    }
    return 0;
}
