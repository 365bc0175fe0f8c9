// File access through the calling thread's context: each call finds the
// thread's context afresh (making one on first need) and calls the function
// stored there, with the matching user value as the last argument. Results
// come back unchanged.
//
// A thread that has no context and cannot get one (memory exhausted) has no
// file functions: open then fails with -1, read and write move 0 bytes, seek
// reports -1 and close does nothing.
#pragma once

#include <cstdint>

int32_t RedirectedOpen(const char* fileName, int32_t flags, int32_t mode);
uint32_t RedirectedRead(int32_t handle, void* buffer, uint32_t count);
uint32_t RedirectedWrite(int32_t handle, const void* buffer, uint32_t count);
int32_t RedirectedSeek(int32_t handle, int32_t offset, int32_t origin);
void RedirectedClose(int32_t handle);
