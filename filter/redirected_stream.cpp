/*
 * Adapts RedirectedRead, RedirectedWrite and RedirectedSeek to the function pointers of
 * ByteStream; the context pointer is null and ignored, so the handle alone picks the file.
 */
#include "filter/redirected_stream.h"

#include "context/file_functions.h"
#include "context/redirected_io.h"

// Seek passes the origin on untranslated, so both sets of constants must agree.
static_assert(STREAM_SEEK_FROM_START == SEEK_FROM_START);
static_assert(STREAM_SEEK_FROM_CURRENT == SEEK_FROM_CURRENT);

namespace {

uint32_t Read(void*, int32_t handle, void* buffer, uint32_t count)
{
    return RedirectedRead(handle, buffer, count);
}

uint32_t Write(void*, int32_t handle, const void* buffer, uint32_t count)
{
    return RedirectedWrite(handle, buffer, count);
}

int32_t Seek(void*, int32_t handle, int32_t offset, int32_t origin)
{
    return RedirectedSeek(handle, offset, origin);
}

}  // namespace

ByteStream RedirectedStream(int32_t handle)
{
    return ByteStream{handle, nullptr, Read, Write, Seek};
}
