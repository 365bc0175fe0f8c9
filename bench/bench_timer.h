// Times one run of an operation, in seconds.
#pragma once

#include <chrono>

template <typename Operation>
double TimeOnce(Operation operation)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
}
