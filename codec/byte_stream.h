// The codec's view of a file: a handle and the three calls that move its
// bytes. The header reader, the row decoder and the row encoder touch a file
// only through this record; whoever sets it up decides where the bytes come
// from and go to (the exports bind it to the calling thread's file functions).
#pragma once

#include <cstdint>

// Seek origins, as the file functions take them.
constexpr int32_t STREAM_SEEK_FROM_START = 0;
constexpr int32_t STREAM_SEEK_FROM_CURRENT = 1;

// The number of bytes placed in buffer.
typedef uint32_t (*StreamReadFunction)(void* user, int32_t handle, void* buffer, uint32_t count);
// The number of bytes written.
typedef uint32_t (*StreamWriteFunction)(void* user, int32_t handle, const void* buffer,
                                        uint32_t count);
// The resulting position, in bytes from the start of the file.
typedef int32_t (*StreamSeekFunction)(void* user, int32_t handle, int32_t offset, int32_t origin);

struct ByteStream {
    int32_t handle;
    void* user;  // handed to every entry point as it stands
    StreamReadFunction read;
    StreamWriteFunction write;
    StreamSeekFunction seek;
};

inline uint32_t StreamRead(const ByteStream* stream, void* buffer, uint32_t count)
{
    return stream->read(stream->user, stream->handle, buffer, count);
}

inline uint32_t StreamWrite(const ByteStream* stream, const void* buffer, uint32_t count)
{
    return stream->write(stream->user, stream->handle, buffer, count);
}

inline int32_t StreamSeek(const ByteStream* stream, int32_t offset, int32_t origin)
{
    return stream->seek(stream->user, stream->handle, offset, origin);
}
