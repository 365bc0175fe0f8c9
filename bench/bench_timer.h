// Times an operation: runs it again and again until at least minSeconds
// have passed (and at least three times), and gives the fastest run in
// seconds, the one least disturbed by the rest of the machine.
#pragma once

#include <chrono>

template <typename Operation>
double FastestRun(double minSeconds, Operation operation)
{
    using Clock = std::chrono::steady_clock;
    double fastest = 1e30;
    double total = 0;
    for (int runs = 0; runs < 3 || total < minSeconds; ++runs) {
        Clock::time_point start = Clock::now();
        operation();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = seconds < fastest ? seconds : fastest;
        total += seconds;
    }
    return fastest;
}
