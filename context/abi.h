// Binary conventions shared by everything that crosses a module boundary.
#pragma once

#include <cstdint>

// Every function that crosses a module boundary uses the standard Windows
// calling convention: the called function removes its arguments. GCC and
// Clang honour the same attribute on 32-bit Linux.
#if defined(_WIN32)
#define STDCALL __stdcall
#else
#define STDCALL __attribute__((stdcall))
#endif

// The host records are 32-bit layouts: pointers, handles and opaque user
// values are four bytes wide on both targets.
static_assert(sizeof(void*) == 4, "the module is built for 32-bit targets only");
static_assert(sizeof(uintptr_t) == 4 && sizeof(int) == 4 && sizeof(long long) == 8);
