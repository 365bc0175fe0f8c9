#include "tool/row_pipe.h"

#include <cstring>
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
        bool ok = pipe->write(pipe->user, Slot(pipe, index), static_cast<int32_t>(index));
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
    pipe->ring.assign(static_cast<size_t>(pipe->capacity) * static_cast<size_t>(rowBytes), 0);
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
        if (pipe->failed || !pipe->write(pipe->user, row, static_cast<int32_t>(pipe->put))) {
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
