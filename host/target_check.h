// The library's records are 32-bit layouts, as the module's are: a program
// built for another target stops here, with this one message.
#pragma once

#include <cstdint>

#if UINTPTR_MAX != 0xFFFFFFFFu
#error "wpghost is a 32-bit library: build the program for a 32-bit target (g++ -m32, or i686-w64-mingw32-g++ for Windows)"
#endif
