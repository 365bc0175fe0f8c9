/*
 * Serves one BenchFile through two sets of callbacks: the STDCALL functions that Snapshot installs
 * and the stream functions that Stream hands out. Both sets recover the object from their user
 * argument and end in the same Read, Write and Seek, so they share one position and one size. The
 * object must therefore stay alive and in place while a snapshot or stream taken from it is in
 * use.
 */
#include "bench/bench_files.h"

#include <cstring>

#include "context/file_functions.h"

namespace {

BenchFile* FileOf(uintptr_t user)
{
    return reinterpret_cast<BenchFile*>(user);
}

uint32_t Read(BenchFile* file, void* buffer, uint32_t count)
{
    // A seek may leave the position past the end; that counts as 0 bytes left. With size 10 and
    // position 8, a request for 4 moves 2.
    int64_t left = file->position < file->size ? file->size - file->position : 0;
    uint32_t moved = left < count ? static_cast<uint32_t>(left) : count;
    // Without kept bytes the buffer is left untouched, though the count is still returned and the
    // position still advances.
    if (moved != 0 && file->keepBytes) {
        std::memcpy(buffer, file->bytes.data() + file->position, moved);
    }
    file->position += moved;
    return moved;
}

uint32_t Write(BenchFile* file, const void* buffer, uint32_t count)
{
    int64_t end = file->position + count;
    if (file->keepBytes) {
        // Only growth resizes, so overwriting the middle keeps the tail, and a gap left by seeking
        // past the end fills with zeros.
        if (file->bytes.size() < static_cast<size_t>(end)) {
            file->bytes.resize(static_cast<size_t>(end));
        }
        if (count != 0) {
            std::memcpy(file->bytes.data() + file->position, buffer, count);
        }
    }
    file->position = end;
    file->size = end > file->size ? end : file->size;
    ++file->writes;
    return count;
}

int32_t Seek(BenchFile* file, int32_t offset, int32_t origin)
{
    // An origin other than SEEK_FROM_START counts from the current position. A negative target
    // fails and leaves the position where it was.
    int64_t target = (origin == SEEK_FROM_START ? 0 : file->position) + offset;
    if (target < 0) {
        return -1;
    }
    file->position = target;
    return static_cast<int32_t>(target);
}

extern "C" int32_t STDCALL OpenFn(const char*, int32_t flags, int32_t, uintptr_t user)
{
    // Without OPEN_TRUNCATE the contents stay and only the position rewinds, which lets a load
    // follow a save on the same object.
    if (flags & OPEN_TRUNCATE) {
        FileOf(user)->Clear();
    }
    FileOf(user)->position = 0;
    return 5;
}

extern "C" uint32_t STDCALL ReadFn(int32_t, void* buffer, uint32_t count, uintptr_t user)
{
    return Read(FileOf(user), buffer, count);
}

extern "C" uint32_t STDCALL WriteFn(int32_t, const void* buffer, uint32_t count, uintptr_t user)
{
    return Write(FileOf(user), buffer, count);
}

extern "C" int32_t STDCALL SeekFn(int32_t, int32_t offset, int32_t origin, uintptr_t user)
{
    return Seek(FileOf(user), offset, origin);
}

extern "C" int32_t STDCALL CloseFn(int32_t, uintptr_t)
{
    return 0;
}

uint32_t ReadStream(void* user, int32_t, void* buffer, uint32_t count)
{
    return Read(static_cast<BenchFile*>(user), buffer, count);
}

uint32_t WriteStream(void* user, int32_t, const void* buffer, uint32_t count)
{
    return Write(static_cast<BenchFile*>(user), buffer, count);
}

int32_t SeekStream(void* user, int32_t, int32_t offset, int32_t origin)
{
    return Seek(static_cast<BenchFile*>(user), offset, origin);
}

}  // namespace

void BenchFile::Clear()
{
    bytes.clear();
    position = size = 0;
    writes = 0;
}

ThreadContext BenchFile::Snapshot()
{
    ThreadContext snapshot{};
    uintptr_t self = reinterpret_cast<uintptr_t>(this);
    snapshot.openFn = OpenFn;
    snapshot.readFn = ReadFn;
    snapshot.writeFn = WriteFn;
    snapshot.seekFn = SeekFn;
    snapshot.closeFn = CloseFn;
    snapshot.openUser = snapshot.readUser = snapshot.writeUser = snapshot.seekUser =
        snapshot.closeUser = self;
    SetDefaultSharedSettings(&snapshot);
    return snapshot;
}

ByteStream BenchFile::Stream()
{
    return ByteStream{5, this, ReadStream, WriteStream, SeekStream};
}
