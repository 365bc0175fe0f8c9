/*
 * Backs the five file functions with one MemoryStream, found again through the user value that
 * Snapshot fills with the object's address. The object must stay alive and in place while that
 * snapshot is in use. Reads, writes and seeks share one position, and the file's size is simply
 * the size of data.
 */
#include "bench/memory_stream.h"

#include <cstring>

#include "context/file_functions.h"

namespace {

MemoryStream* Stream(uintptr_t user)
{
    return reinterpret_cast<MemoryStream*>(user);
}

extern "C" int32_t STDCALL StreamOpen(const char*, int32_t flags, int32_t, uintptr_t user)
{
    MemoryStream* stream = Stream(user);
    if (flags & OPEN_TRUNCATE) stream->data.clear();
    stream->position = 0;
    stream->open = true;
    return STREAM_HANDLE;
}

extern "C" uint32_t STDCALL StreamRead(int32_t, void* buffer, uint32_t count, uintptr_t user)
{
    MemoryStream* stream = Stream(user);
    // The position may lie past the end after a seek, where the unsigned subtraction would wrap to
    // a huge count.
    size_t left = stream->position < stream->data.size() ? stream->data.size() - stream->position : 0;
    uint32_t moved = count < left ? count : static_cast<uint32_t>(left);
    if (moved != 0) std::memcpy(buffer, stream->data.data() + stream->position, moved);
    stream->position += moved;
    return moved;
}

extern "C" uint32_t STDCALL StreamWrite(int32_t, const void* buffer, uint32_t count, uintptr_t user)
{
    MemoryStream* stream = Stream(user);
    // With 10 bytes held and position 8, writing 4 grows data to 12. A gap left by a seek fills
    // with zeros.
    if (stream->data.size() < stream->position + count) stream->data.resize(stream->position + count);
    if (count != 0) std::memcpy(stream->data.data() + stream->position, buffer, count);
    stream->position += count;
    return count;
}

extern "C" int32_t STDCALL StreamSeek(int32_t, int32_t offset, int32_t origin, uintptr_t user)
{
    MemoryStream* stream = Stream(user);
    // Signed 64-bit arithmetic lets a negative target be refused before the conversion to size_t,
    // with the position unchanged.
    int64_t base = origin == SEEK_FROM_START ? 0 : static_cast<int64_t>(stream->position);
    if (base + offset < 0) return -1;
    stream->position = static_cast<size_t>(base + offset);
    return static_cast<int32_t>(stream->position);
}

extern "C" int32_t STDCALL StreamClose(int32_t, uintptr_t user)
{
    Stream(user)->open = false;
    return 0;
}

}  // namespace

ThreadContext MemoryStream::Snapshot()
{
    ThreadContext snapshot{};
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    snapshot.openFn = StreamOpen;
    snapshot.readFn = StreamRead;
    snapshot.writeFn = StreamWrite;
    snapshot.seekFn = StreamSeek;
    snapshot.closeFn = StreamClose;
    snapshot.openUser = snapshot.readUser = snapshot.writeUser = snapshot.seekUser =
        snapshot.closeUser = self;
    return snapshot;
}
