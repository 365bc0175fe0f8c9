// The calling convention of every function the host library hands to the
// filter module: the called function removes its arguments (the standard
// Windows convention, which GCC and Clang honour on 32-bit Linux too).
#pragma once

#if defined(_WIN32)
#define WPGHOST_STDCALL __stdcall
#else
#define WPGHOST_STDCALL __attribute__((stdcall))
#endif
