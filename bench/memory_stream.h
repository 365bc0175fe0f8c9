// One in-memory file behind the five file functions, for the benchmarks:
// as little work per call as a file can do, so that the codec's own time
// shows. Any name opens it; writes grow it, reads stop at its end.
#pragma once

#include <cstdint>
#include <vector>

#include "context/thread_context.h"

struct MemoryStream {
    std::vector<uint8_t> data;
    size_t position = 0;
    bool open = false;

    // A settings snapshot whose file functions are this stream's.
    ThreadContext Snapshot();
};

constexpr int32_t STREAM_HANDLE = 7;
