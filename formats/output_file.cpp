/*
 * Collects output bytes in a buffer and writes them at explicit file offsets. Appends go through
 * ReserveBytes, which flushes when room runs out; appends larger than the buffer and writes at an
 * offset flush first, then bypass it. The first failure is stored in the OutputFile and makes
 * later flushes fail too.
 */
#include "formats/output_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/host_files.h"

using namespace wpghost;

namespace {

// One write of at most count bytes at offset; the bytes written, or -1.
int64_t WriteSome(int descriptor, int64_t offset, const uint8_t* bytes, size_t count)
{
#if defined(_WIN32)
    if (_lseeki64(descriptor, offset, SEEK_SET) != offset) {
        return -1;
    }
    // _write returns an int, so a piece is held to 2^30 bytes; WriteAll loops for the rest.
    unsigned int chunk = count < (1u << 30) ? static_cast<unsigned int>(count) : (1u << 30);
    return _write(descriptor, bytes, chunk);
#else
    return pwrite64(descriptor, bytes, count, offset);
#endif
}

bool Fail(OutputFile* file, int error)
{
    if (!file->failed) {
        file->failed = true;
        file->message = "cannot write '" + file->target + "': " + SystemErrorText(error);
    }
    return false;
}

bool WriteAll(OutputFile* file, int64_t offset, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        // Cleared so that a write of 0 bytes, which sets no errno, is told from a real error and
        // reported as ENOSPC.
        errno = 0;
        int64_t written = WriteSome(file->descriptor, offset, bytes, count);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return Fail(file, errno != 0 ? errno : ENOSPC);
        }
        offset += written;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool Flush(OutputFile* file)
{
    if (file->failed) {
        return false;
    }
    if (!WriteAll(file, file->position, file->buffer.data(), file->buffered)) {
        return false;
    }
    // Moves on only after the whole buffer is written, so position stays the offset of buffer[0].
    file->position += static_cast<int64_t>(file->buffered);
    file->buffered = 0;
    return true;
}

}  // namespace

bool OpenOutputFile(OutputFile* file, int descriptor, const std::string& target, size_t capacity)
{
    file->target = target;
    file->descriptor = descriptor;
    if (descriptor < 0) {
        return Fail(file, EBADF);
    }
    file->buffer.resize(capacity);
    return true;
}

uint8_t* ReserveBytes(OutputFile* file, size_t count)
{
    // With capacity 8 and 6 bytes held, a request for 4 exceeds the 2 free, so the 6 are flushed
    // and the room starts at buffer[0].
    if (count > file->buffer.size() - file->buffered && !Flush(file)) {
        return nullptr;
    }
    if (file->failed || count > file->buffer.size()) {
        return nullptr;
    }
    uint8_t* room = file->buffer.data() + file->buffered;
    // Counted at once: the caller must fill the room before the next call, which may flush it.
    file->buffered += count;
    return room;
}

bool AppendBytes(OutputFile* file, const void* bytes, size_t count)
{
    if (count > file->buffer.size()) {
        if (!Flush(file) || !WriteAll(file, file->position, static_cast<const uint8_t*>(bytes), count)) {
            return false;
        }
        file->position += static_cast<int64_t>(count);
        return true;
    }
    uint8_t* room = ReserveBytes(file, count);
    if (room == nullptr) {
        return false;
    }
    std::memcpy(room, bytes, count);
    return true;
}

bool WriteBytesAt(OutputFile* file, int64_t offset, const void* bytes, size_t count)
{
    return Flush(file) && WriteAll(file, offset, static_cast<const uint8_t*>(bytes), count);
}

bool FinishOutputFile(OutputFile* file)
{
    return file->descriptor >= 0 && Flush(file) && !file->failed;
}
