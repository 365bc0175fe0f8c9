// The entries of the kit runtime library that the module imports. On Windows
// they are bound by ordinal (context/kitrt_imports.def); every entry uses the
// standard Windows calling convention.
#pragma once

#include <cstdint>

#include "context/abi.h"
#include "context/file_functions.h"

struct BitmapDescription;

extern "C" {

void* STDCALL KitAlloc(uint32_t size);                                // ordinal 282
void* STDCALL KitAllocZeroed(uint32_t size, uint32_t one);            // ordinal 285
void STDCALL KitFree(void* block);                                    // ordinal 283
void STDCALL KitSetBitmapColors(BitmapDescription* bitmap, const uint8_t* palette,
                                int32_t count);                       // ordinal 126
uint32_t STDCALL KitGetState();                                       // ordinal 98
void STDCALL KitSetState(uint32_t state);                             // ordinal 97
void STDCALL KitOnFirstContext();                                     // ordinal 327

int32_t STDCALL KitDefaultOpen(const char* fileName, int32_t flags, int32_t mode,
                               uintptr_t user);                       // ordinal 181
uint32_t STDCALL KitDefaultRead(int32_t handle, void* buffer, uint32_t count,
                                uintptr_t user);                      // ordinal 182
uint32_t STDCALL KitDefaultWrite(int32_t handle, const void* buffer, uint32_t count,
                                 uintptr_t user);                     // ordinal 185
int32_t STDCALL KitDefaultSeek(int32_t handle, int32_t offset, int32_t origin,
                               uintptr_t user);                       // ordinal 184
int32_t STDCALL KitDefaultClose(int32_t handle, uintptr_t user);      // ordinal 176

}  // extern "C"
