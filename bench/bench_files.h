// In-memory files for the benchmarks, behind the host's five file functions
// and behind the codec's byte stream: any name opens the one file. With
// keepBytes false, writes only count (and move the position), so that a save
// costs what the module spends and no more.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/byte_stream.h"
#include "context/thread_context.h"

struct BenchFile {
    std::vector<uint8_t> bytes;  // the file, when keepBytes
    bool keepBytes = true;
    int64_t position = 0;
    int64_t size = 0;
    uint32_t writes = 0;  // write calls made

    // Empties the file.
    void Clear();

    // A settings snapshot whose file functions are this file's.
    ThreadContext Snapshot();

    // The codec's byte stream on this file.
    ByteStream Stream();
};
