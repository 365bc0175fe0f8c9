// Checks for the fuzz targets: a broken invariant prints what broke and
// aborts, which libFuzzer (and the replay runner) reports with the input.
#pragma once

#include <cstdint>

[[noreturn]] void FuzzFail(const char* file, int line, const char* what, const char* condition);
[[noreturn]] void FuzzFailEqual(const char* file, int line, const char* what, int64_t actual,
                                int64_t expected);

#define FUZZ_CHECK(condition, what) \
    ((condition) ? (void)0 : FuzzFail(__FILE__, __LINE__, what, #condition))

#define FUZZ_CHECK_EQ(actual, expected, what)                                                  \
    do {                                                                                       \
        const int64_t fuzzActual = static_cast<int64_t>(actual);                               \
        const int64_t fuzzExpected = static_cast<int64_t>(expected);                           \
        if (fuzzActual != fuzzExpected) {                                                      \
            FuzzFailEqual(__FILE__, __LINE__, what, fuzzActual, fuzzExpected);                 \
        }                                                                                      \
    } while (0)
