/*
 * Moves blocks of rows through a ring of slots, block b using slot b % slots, under one mutex and
 * one condition variable. A slot goes from Free to Read to Working, then back to Free, or in an
 * ordered pass to Done until TakeRow moves past it. Rows are read and worked on outside the lock,
 * because a slot's state says whose turn it is with the buffers. The counters are not reset by
 * Start, so an object serves one pass.
 */
#include "host/row_blocks.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "host/host_result.h"

namespace wpghost {

namespace {

constexpr size_t BLOCK_BYTES = 256 * 1024;

}  // namespace

RowBlocks::~RowBlocks()
{
    Stop();
}

bool RowBlocks::Start(const RowSource& source, int32_t workers, size_t outRowBytes, bool ordered, BlockWork work)
{
    if (source.height <= 0 || workers < 1) {
        return false;
    }
    source_ = source;
    work_ = std::move(work);
    ordered_ = ordered;
    sourceRowBytes_ = SourceRowBytes(source);
    outRowBytes_ = outRowBytes;
    // At least 1, so that rows without bytes do not divide by zero. With 3000 source and 1000
    // result bytes a row, 262144 / 4000 gives 65 rows a block; 200 rows then make 4 blocks, the
    // last of 5 rows. A row larger than BLOCK_BYTES still gets a block of its own.
    size_t rowBytes = std::max<size_t>(1, sourceRowBytes_ + outRowBytes_);
    rowsPerBlock_ = static_cast<int32_t>(std::clamp<size_t>(BLOCK_BYTES / rowBytes, 1, static_cast<size_t>(source.height)));
    blocks_ = (source.height + rowsPerBlock_ - 1) / rowsPerBlock_;
    size_t slots = std::min<size_t>(static_cast<size_t>(blocks_), 2 * static_cast<size_t>(workers) + 2);
    // Where the ring does not fit, the caller goes over the rows itself, in
    // the little memory that takes.
    try {
        state_.assign(slots, Slot::Free);
        blockOf_.assign(slots, -1);
        sources_.assign(slots, std::vector<uint8_t>(sourceRowBytes_ * static_cast<size_t>(rowsPerBlock_)));
        outs_.assign(slots, std::vector<uint8_t>(outRowBytes_ * static_cast<size_t>(rowsPerBlock_)));
    } catch (const std::bad_alloc&) {
        sources_ = {};
        outs_ = {};
        return false;
    }

    try {
        reader_ = std::thread(&RowBlocks::Read, this);
    } catch (const std::system_error&) {
        return false;
    }
    for (int32_t i = 0; i < workers; ++i) {
        try {
            workers_.emplace_back(&RowBlocks::Work, this, i);
        } catch (const std::system_error&) {
            // Fewer workers than asked for will do, since blocks are claimed from a shared counter
            // and not dealt out beforehand.
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    if (workers_.empty()) {
        // The reader is already running and must be joined before the caller reads the source
        // itself.
        Stop();
        return false;
    }
    return true;
}

void RowBlocks::Fail(int32_t block, int32_t code)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The lowest failed block wins: if block 7 fails and then block 5, block 5's code is kept.
    // Blocks below it may still be finished and taken.
    if (failedBlock_ < 0 || block < failedBlock_) {
        failedBlock_ = block;
        failure_ = code;
    }
    changed_.notify_all();
}

void RowBlocks::Read()
{
    for (int32_t block = 0; block < blocks_; ++block) {
        const size_t slot = static_cast<size_t>(block) % state_.size();
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The slot may still hold the block one ring length earlier; reading waits until that
            // one is finished with.
            changed_.wait(guard, [&] { return stopping_ || failedBlock_ >= 0 || state_[slot] == Slot::Free; });
            if (stopping_ || failedBlock_ >= 0) {
                return;
            }
            // The slot stays Free while it is filled, and workers look for Read only, so the rows
            // can be written without the lock.
            blockOf_[slot] = block;
        }
        const int32_t first = block * rowsPerBlock_;
        const int32_t count = std::min(rowsPerBlock_, source_.height - first);
        for (int32_t k = 0; k < count; ++k) {
            int32_t result = source_.readRow(source_.user, first + k, sources_[slot].data() + k * sourceRowBytes_);
            if (result != RC_OK) {
                Fail(block, result);
                return;
            }
        }
        std::lock_guard<std::mutex> guard(lock_);
        state_[slot] = Slot::Read;
        changed_.notify_all();
    }
}

void RowBlocks::Work(int32_t worker)
{
    for (;;) {
        int32_t block;
        size_t slot;
        {
            std::unique_lock<std::mutex> guard(lock_);
            auto ready = [&] {
                // Workers go on up to the failed block, because TakeRow may still be waiting for
                // blocks before it.
                if (stopping_ || nextToWork_ >= blocks_ || (failedBlock_ >= 0 && nextToWork_ >= failedBlock_)) {
                    return true;
                }
                size_t next = static_cast<size_t>(nextToWork_) % state_.size();
                return state_[next] == Slot::Read && blockOf_[next] == nextToWork_;
            };
            changed_.wait(guard, ready);
            if (stopping_ || nextToWork_ >= blocks_ || (failedBlock_ >= 0 && nextToWork_ >= failedBlock_)) {
                return;
            }
            // Claiming under the lock gives each block to one worker, in rising order.
            block = nextToWork_++;
            slot = static_cast<size_t>(block) % state_.size();
            state_[slot] = Slot::Working;
        }
        const int32_t first = block * rowsPerBlock_;
        const int32_t count = std::min(rowsPerBlock_, source_.height - first);
        int32_t failure = RC_OK;
        // An exception leaving a thread's function would end the program, so it becomes a result
        // code here.
        try {
            work_(worker, first, count, sources_[slot].data(), outs_[slot].data());
        } catch (const std::bad_alloc&) {
            failure = RC_NO_MEMORY;
        } catch (...) {
            failure = HOST_RC_INTERNAL;
        }
        if (failure != RC_OK) {
            Fail(block, failure);
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (ordered_) {
            state_[slot] = Slot::Done;
        } else {
            // Nothing takes rows from an unordered pass, so the slot can be refilled at once.
            state_[slot] = Slot::Free;
            ++finished_;
        }
        changed_.notify_all();
    }
}

// The pointer handed out holds until a row of another block is asked for. With 65 rows a block,
// row 65 gives block 0's slot back to the reader and waits for block 1.
int32_t RowBlocks::TakeRow(int32_t y, const uint8_t** out)
{
    const int32_t block = y / rowsPerBlock_;
    const size_t slot = static_cast<size_t>(block) % state_.size();
    std::unique_lock<std::mutex> guard(lock_);
    if (taken_ >= 0 && taken_ != block) {
        state_[static_cast<size_t>(taken_) % state_.size()] = Slot::Free;
        ++finished_;
        taken_ = -1;
        changed_.notify_all();
    }
    changed_.wait(guard, [&] {
        return (state_[slot] == Slot::Done && blockOf_[slot] == block) || (failedBlock_ >= 0 && failedBlock_ <= block);
    });
    // A finished block is delivered even when a later one has failed.
    if (!(state_[slot] == Slot::Done && blockOf_[slot] == block)) {
        return failure_;
    }
    taken_ = block;
    *out = outs_[slot].data() + static_cast<size_t>(y - block * rowsPerBlock_) * outRowBytes_;
    return RC_OK;
}

// Does not suit an ordered pass: TakeRow counts a block only on moving to another, so the last
// would never be counted.
int32_t RowBlocks::Finish()
{
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return finished_ == blocks_ || failedBlock_ >= 0; });
    }
    Stop();
    // The threads are joined, so these fields can be read without the lock.
    return failedBlock_ >= 0 ? failure_ : RC_OK;
}

// May run twice, from Finish and again from the destructor, hence the joinable tests. A callback
// in progress is waited for, not cut short.
void RowBlocks::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

}  // namespace wpghost
