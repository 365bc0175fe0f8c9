#include "tool/row_pipe.h"

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace {

// About 1 MB of rows, at least 4 and at most 256 of them: enough to smooth
// out the writer's bursts (a deflate flush, a block of BMP rows), little
// enough to stay in the cache for narrow rows.
constexpr int64_t RING_BYTES = 1 << 20;

uint8_t* Slot(RowPipe* pipe, int64_t index)
{
    return pipe->ring.data() + static_cast<size_t>(index % pipe->capacity) * static_cast<size_t>(pipe->rowBytes);
}

// One row through the writer, whatever it throws.
bool WriteOne(RowPipe* pipe, const uint8_t* row, int64_t index)
{
    try {
        return pipe->write(pipe->user, row, static_cast<int32_t>(index));
    } catch (const std::bad_alloc&) {
        pipe->exception = "out of memory";
    } catch (const std::exception& error) {
        pipe->exception = std::string("unexpected failure: ") + error.what();
    } catch (...) {
        pipe->exception = "unexpected failure";
    }
    return false;
}

void WriteRows(RowPipe* pipe)
{
    std::unique_lock<std::mutex> hold(pipe->lock);
    for (;;) {
        pipe->filled.wait(hold, [pipe] { return pipe->written < pipe->put || pipe->closing; });
        if (pipe->abandoned || pipe->written == pipe->put) {
            return;
        }
        int64_t index = pipe->written;
        hold.unlock();
        // The slot stays ours until written moves past it.
        bool ok = WriteOne(pipe, Slot(pipe, index), index);
        hold.lock();
        if (!ok) {
            pipe->failed = true;
            pipe->emptied.notify_one();
            return;
        }
        ++pipe->written;
        pipe->emptied.notify_one();
    }
}

}  // namespace

void StartRowPipe(RowPipe* pipe, int32_t rowBytes, RowWriter write, void* user)
{
    pipe->write = write;
    pipe->user = user;
    pipe->rowBytes = rowBytes;
    int64_t rows = rowBytes > 0 ? RING_BYTES / rowBytes : 256;
    pipe->capacity = static_cast<int32_t>(rows < 4 ? 4 : rows > 256 ? 256 : rows);
    // At least a byte, so that rows of no bytes (width 0) still have an address.
    size_t ringBytes = static_cast<size_t>(pipe->capacity) * static_cast<size_t>(rowBytes);
    pipe->ring.assign(ringBytes > 0 ? ringBytes : 1, 0);
    try {
        pipe->worker = std::thread(WriteRows, pipe);
        pipe->threaded = true;
    } catch (const std::system_error&) {
        pipe->threaded = false;
    }
}

bool PutRow(RowPipe* pipe, const uint8_t* row)
{
    if (!pipe->threaded) {
        if (pipe->failed || !WriteOne(pipe, row, pipe->put)) {
            pipe->failed = true;
            return false;
        }
        ++pipe->put;
        return true;
    }
    std::unique_lock<std::mutex> hold(pipe->lock);
    pipe->emptied.wait(hold, [pipe] { return pipe->put - pipe->written < pipe->capacity || pipe->failed; });
    if (pipe->failed) {
        return false;
    }
    int64_t index = pipe->put;
    hold.unlock();
    // The writer does not touch a slot until put moves past it.
    std::memcpy(Slot(pipe, index), row, static_cast<size_t>(pipe->rowBytes));
    hold.lock();
    ++pipe->put;
    pipe->filled.notify_one();
    return true;
}

bool FinishRowPipe(RowPipe* pipe)
{
    if (pipe->threaded) {
        {
            std::lock_guard<std::mutex> hold(pipe->lock);
            pipe->closing = true;
        }
        pipe->filled.notify_one();
        pipe->worker.join();
        pipe->threaded = false;
    }
    return !pipe->failed;
}

RowPipe::~RowPipe()
{
    AbandonRowPipe(this);
}

void AbandonRowPipe(RowPipe* pipe)
{
    if (pipe->threaded) {
        {
            std::lock_guard<std::mutex> hold(pipe->lock);
            pipe->closing = true;
            pipe->abandoned = true;
        }
        pipe->filled.notify_one();
        pipe->worker.join();
        pipe->threaded = false;
    }
}
