/*
 * Gives buffered reading from a file or from memory through the same calls. The buffer is a window
 * on the source that begins at bufferStart and holds end bytes, with at marking the next unread
 * one; Refill moves the window forward and SeekBytes moves it anywhere. OpenByteInput or
 * MemoryByteInput must come first, as they size the buffer. Memory is copied only a window at a
 * time, so the caller's data must stay alive while it is read.
 */
#include "formats/byte_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/host_files.h"

using namespace wpghost;

namespace {

constexpr size_t BUFFER_SIZE = 65536;

bool SeekFile(std::FILE* file, uint64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko64(file, static_cast<off64_t>(offset), SEEK_SET) == 0;
#endif
}

// Refills the buffer from the current position on; false at the end.
bool Refill(ByteInput* input)
{
    // Call this only with the buffer used up or empty: the new window begins where the old one
    // ended, which is also where the file itself stands.
    input->bufferStart += input->end;
    input->at = input->end = 0;
    if (input->failed) {
        return false;
    }
    if (input->memory != nullptr) {
        if (input->bufferStart >= input->memorySize) {
            return false;
        }
        uint64_t left = input->memorySize - input->bufferStart;
        input->end = left < BUFFER_SIZE ? static_cast<size_t>(left) : BUFFER_SIZE;
        std::memcpy(input->buffer.data(), input->memory + input->bufferStart, input->end);
        return true;
    }
    if (input->file == nullptr) {
        return false;
    }
    input->end = std::fread(input->buffer.data(), 1, BUFFER_SIZE, input->file);
    // Zero bytes without a stream error is the plain end of the file and does not set failed.
    if (input->end == 0 && std::ferror(input->file)) {
        input->failed = true;
    }
    return input->end > 0;
}

}  // namespace

ByteInput::~ByteInput()
{
    CloseByteInput(this);
}

// May be called again, as the destructor does after an explicit close: the file pointer is cleared
// once it is closed.
void CloseByteInput(ByteInput* input)
{
    if (input->file != nullptr) {
        std::fclose(input->file);
        input->file = nullptr;
    }
    input->memory = nullptr;
    input->bufferStart = input->at = input->end = 0;
}

bool OpenByteInput(ByteInput* input, const std::string& path, std::string* message)
{
    // By the file's UTF-16 name on Windows; a directory is said to be one.
    int error = 0;
#if defined(_WIN32)
    std::wstring name = WideText(path);
    input->file = _wfopen(name.c_str(), L"rb");
    // Saved at once, before later calls can change errno.
    error = errno;
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (input->file == nullptr && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
    }
#else
    input->file = fopen64(path.c_str(), "rb");
    error = errno;
    struct stat64 status;
    // On Linux, opening a directory for reading succeeds and only reads fail, so the type is
    // checked here.
    if (input->file != nullptr && fstat64(fileno(input->file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(input->file);
        input->file = nullptr;
        error = EISDIR;
    }
#endif
    if (input->file == nullptr) {
        *message = "cannot open: " + SystemErrorText(error != 0 ? error : EIO);
        return false;
    }
    input->buffer.resize(BUFFER_SIZE);
    return true;
}

void MemoryByteInput(ByteInput* input, const uint8_t* data, size_t size)
{
    // Refill takes a non-null pointer as the sign of a memory source, so null data is replaced;
    // its size must then be 0.
    input->memory = data != nullptr ? data : reinterpret_cast<const uint8_t*>("");
    input->memorySize = size;
    input->buffer.resize(BUFFER_SIZE);
}

// Returns fewer bytes than asked for only at the end of the source or after a failure, so callers
// compare the result with count.
size_t ReadBytes(ByteInput* input, uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count) {
        if (input->at == input->end && !Refill(input)) {
            break;
        }
        size_t take = input->end - input->at;
        if (take > count - done) {
            take = count - done;
        }
        std::memcpy(out + done, &input->buffer[input->at], take);
        input->at += take;
        done += take;
    }
    return done;
}

bool SeekBytes(ByteInput* input, uint64_t offset)
{
    // Inside the window, its end included, no file access is needed; at the very end the next read
    // refills.
    if (offset >= input->bufferStart && offset <= input->bufferStart + input->end) {
        input->at = static_cast<size_t>(offset - input->bufferStart);
        return true;
    }
    // Backwards, the buffer is filled from before the offset, so that a
    // reader walking back through the file (BMP rows stored bottom up) finds
    // the next bytes it wants already there.
    uint64_t start = offset;
    // A move back to 100000 starts the window at 100000 - 49152 = 50848, leaving 16384 bytes from
    // the offset on and the rest before it.
    if (offset < input->bufferStart) {
        const uint64_t lead = BUFFER_SIZE * 3 / 4;
        start = offset > lead ? offset - lead : 0;
    }
    // The window is emptied together with the file seek, as Refill relies on the two agreeing. A
    // target past the end is accepted; the next read then returns nothing.
    input->bufferStart = start;
    input->at = input->end = 0;
    if (input->file != nullptr && !SeekFile(input->file, start)) {
        input->failed = true;
        return false;
    }
    if (start != offset) {
        if (!Refill(input) || offset - start > input->end) {
            // The file no longer holds what it held: start from offset itself.
            input->bufferStart = offset;
            input->at = input->end = 0;
            if (input->file != nullptr && !SeekFile(input->file, offset)) {
                input->failed = true;
                return false;
            }
            return true;
        }
        input->at = static_cast<size_t>(offset - start);
    }
    return true;
}

uint64_t BytePosition(const ByteInput* input)
{
    return input->bufferStart + input->at;
}

// Leaves the input at offset 0, wherever it stood before; a source shorter than count gives a
// shorter vector.
std::vector<uint8_t> PeekStart(ByteInput* input, size_t count)
{
    std::vector<uint8_t> start(count);
    SeekBytes(input, 0);
    start.resize(ReadBytes(input, start.data(), count));
    SeekBytes(input, 0);
    return start;
}
