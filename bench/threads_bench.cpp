// threads_bench: many threads saving and loading small WPG files through the
// module at once, each with its own file.
//
//   threads_bench               N = 1, 2, 4, 8, the processor count and four
//                               times it; 64 KiB and 4 KiB reads
//   threads_bench --seconds S   each measurement runs S seconds (0.5)
//   threads_bench --rounds R    medians of R measurements (3)
//   threads_bench --threads N   only N threads (and 1, the baseline)
//
// One file is one save and one load back of a 256 x 256 8-bit photo-like
// image, through the module's exports. Each figure is measured twice: with
// the host library's file functions on a file on disk (each thread its own
// HostSession and file), and with file functions on a file in memory (each
// thread its own), which leave the codec and the module alone. Printed: files
// per second, the ratio to N times the one-thread figure of the same column
// (1.0 is perfect scaling), the ratio to the column's best, the processor
// time the threads had over N times the elapsed time (Linux; on a machine
// that other programs keep busy it falls below 1 and takes the scaling with
// it), the one-thread files per second on disk over in memory, and the
// goals.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_images.h"
#include "bench/module_runs.h"
#include "common/result_codes.h"
#include "host/module_operations.h"
#include "host/session_state.h"
#include "host/wpg_host.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

using namespace wpghost;

namespace {

constexpr int32_t SIDE = 256;

// Where a measurement's files live.
enum class Files { Host, Memory };

struct Run {
    const FilterModule* module;
    const BenchImage* image;
    uint32_t readSize;
    Files files;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
};

void Worker(Run* run, const std::string& path, long long* files)
{
    HostSession session(run->module);
    BenchFile memory;
    const ThreadContext memorySettings = memory.Snapshot();
    const ThreadContext* settings = run->files == Files::Host ? &StateOf(&session).settings : &memorySettings;
    uint32_t sum = 0;
    long long done = 0;
    while (!run->go.load()) {
        std::this_thread::yield();
    }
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

// CPU seconds the process has used, all its threads; -1 where not known.
double ProcessCpuSeconds()
{
#if defined(__linux__)
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
#endif
    return -1;
}

struct Figure {
    double filesPerSecond;
    double cpuShare;  // processor time the threads had, over N times the elapsed time; -1: unknown
};

// Files per second of N threads over the given time.
Figure Measure(const FilterModule& module, const BenchImage& image, const std::filesystem::path& dir,
               int threads, uint32_t readSize, Files kind, double seconds, bool* failed)
{
    Run run;
    run.module = &module;
    run.image = &image;
    run.readSize = readSize;
    run.files = kind;
    std::vector<long long> files(static_cast<size_t>(threads), 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        std::string path = (dir / ("t" + std::to_string(t) + ".wpg")).string();
        workers.emplace_back(Worker, &run, path, &files[static_cast<size_t>(t)]);
    }
    const double cpuBefore = ProcessCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    run.go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    run.stop.store(true);
    for (std::thread& worker : workers) {
        worker.join();
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuAfter = ProcessCpuSeconds();
    *failed |= run.failures.load() != 0;
    long long total = 0;
    for (long long n : files) total += n;
    const double share = cpuBefore < 0 ? -1 : (cpuAfter - cpuBefore) / (elapsed * threads);
    return {static_cast<double>(total) / elapsed, share};
}

// The machine's load (Linux: the 1-minute load average), for judging a run
// on a shared machine: other programs' threads take their share of the
// processors from the benchmark's.
std::string MachineLoad()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    return in >> one ? "load average " + one : "load average unknown";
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

    std::printf("%d processors; one file = save + load of a %dx%d 8-bit image, on disk and in "
                "memory; medians of %d runs of %.2f s; %s at the start\n",
                processors, SIDE, SIDE, rounds, seconds, MachineLoad().c_str());
    bool failed = false;
    for (uint32_t readSize : {65536u, 4096u}) {
        std::printf("\nreads of %u bytes\n%8s %12s %8s %7s %5s %12s %8s %7s %5s\n", readSize,
                    "threads", "disk files/s", "x N*one", "x best", "cpu", "memory", "x N*one",
                    "x best", "cpu");
        // Per column: the medians, and the rounds interleaved with the other
        // column's so that a busy moment of the machine touches both alike.
        std::vector<double> figures[2], cpu[2];
        for (int threads : counts) {
            std::vector<double> runs[2], shares[2];
            for (int r = 0; r < rounds; ++r) {
                for (Files kind : {Files::Host, Files::Memory}) {
                    const Figure f = Measure(module, image, dir, threads, readSize, kind, seconds, &failed);
                    runs[static_cast<int>(kind)].push_back(f.filesPerSecond);
                    shares[static_cast<int>(kind)].push_back(f.cpuShare);
                }
            }
            for (int k = 0; k < 2; ++k) {
                figures[k].push_back(Median(runs[k]));
                cpu[k].push_back(Median(shares[k]));
            }
        }
        double one[2], best[2];
        for (int k = 0; k < 2; ++k) {
            one[k] = figures[k][0];
            best[k] = *std::max_element(figures[k].begin(), figures[k].end());
        }
        auto scaling = [&](int k, size_t i) { return figures[k][i] / (one[k] * counts[i]); };
        for (size_t i = 0; i < counts.size(); ++i) {
            std::printf("%8d %12.0f %8.2f %7.2f %5.2f %12.0f %8.2f %7.2f %5.2f\n", counts[i],
                        figures[0][i], scaling(0, i), figures[0][i] / best[0], cpu[0][i],
                        figures[1][i], scaling(1, i), figures[1][i] / best[1], cpu[1][i]);
        }
        const double ratio = one[0] / one[1];
        std::printf("host files / in-memory: %.2f\n", ratio);
        // The goals, on disk (in memory in brackets).
        auto goal = [&](const char* what, int threads, double wanted, bool ofBest) {
            auto at = std::find(counts.begin(), counts.end(), threads);
            if (at == counts.end()) {
                return;
            }
            size_t i = static_cast<size_t>(at - counts.begin());
            double figure[2];
            for (int k = 0; k < 2; ++k) {
                figure[k] = ofBest ? figures[k][i] / best[k] : scaling(k, i);
            }
            std::printf("goal %-32s >= %.1f: %.2f %s (in memory %.2f)\n", what, wanted, figure[0],
                        figure[0] >= wanted ? "met" : "NOT MET", figure[1]);
        };
        goal("8 threads, x N*one", 8, 0.8, false);
        goal(("threads = processors (" + std::to_string(processors) + "), x N*one").c_str(),
             processors, 0.7, false);
        goal(("4x processors (" + std::to_string(4 * processors) + "), x best").c_str(),
             4 * processors, 0.9, true);
        std::printf("goal %-32s >= 0.7: %.2f %s\n", "host files / in-memory", ratio,
                    ratio >= 0.7 ? "met" : "NOT MET");
        std::fflush(stdout);
    }
    std::printf("\n%s at the end\n", MachineLoad().c_str());
    std::filesystem::remove_all(dir, error);
    CloseFilterModule(&module);
    if (failed) {
        std::fprintf(stderr, "threads_bench: a save or load failed\n");
        return 1;
    }
    return 0;
}
