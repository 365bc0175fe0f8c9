/*
 * Prints where and why a check failed to stderr, then aborts the process.
 */
#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* file, int line, const char* what, const char* condition)
{
    std::fprintf(stderr, "%s:%d: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

void FuzzFailEqual(const char* file, int line, const char* what, int64_t actual, int64_t expected)
{
    // int64_t may be long or long long, so the casts match %lld on either.
    std::fprintf(stderr, "%s:%d: %s: got %lld, expected %lld\n", file, line, what,
                 static_cast<long long>(actual), static_cast<long long>(expected));
    std::fflush(stderr);
    std::abort();
}
