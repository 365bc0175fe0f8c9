// One pass over a row source on several threads: a reader thread reads the
// rows in order, as the source wants them, in blocks of a few rows; worker
// threads work on the blocks as they come, each block on one worker; and
// either the caller takes the workers' results row by row in order
// (TakeRow, for a save whose module asks for the rows one at a time), or
// the pass just runs to its end (Finish, for counting colours). A ring of
// blocks of about 256 KiB each, two a worker and two more, bounds the
// memory whatever the image's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/row_source.h"

namespace wpghost {

// Works on rows [first, first + count) of a block: source holds their
// source bytes (SourceRowBytes each), out room for outRowBytes each. worker
// is the index of the calling worker, 0 to workers - 1. Called on worker
// threads; whatever it throws fails the pass (RC_NO_MEMORY for bad_alloc).
using BlockWork = std::function<void(int32_t worker, int32_t first, int32_t count, const uint8_t* source,
                                     uint8_t* out)>;

class RowBlocks {
public:
    RowBlocks() = default;
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;
    ~RowBlocks();  // stops the threads (a pass not finished is abandoned)

    // Starts a pass with up to workers worker threads. ordered: the caller
    // takes every row with TakeRow, and a block's room is used again only
    // after that. False when the ring does not fit in memory or not even
    // one worker and the reader could be started: the caller then goes
    // over the rows itself.
    bool Start(const RowSource& source, int32_t workers, size_t outRowBytes, bool ordered, BlockWork work);

    int32_t Workers() const { return static_cast<int32_t>(workers_.size()); }

    // Waits for row y (rows asked for in order from 0) and points out at its
    // result. Returns RC_OK, the source's failure code, or the work's.
    int32_t TakeRow(int32_t y, const uint8_t** out);

    // Waits for the whole pass (not ordered) and stops the threads; RC_OK
    // or the first failure.
    int32_t Finish();

private:
    enum class Slot { Free, Read, Working, Done };

    void Read();
    void Work(int32_t worker);
    void Stop();
    void Fail(int32_t block, int32_t code);

    RowSource source_{};
    BlockWork work_;
    bool ordered_ = false;
    int32_t rowsPerBlock_ = 1;
    int32_t blocks_ = 0;
    size_t sourceRowBytes_ = 0;
    size_t outRowBytes_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> state_;
    std::vector<int32_t> blockOf_;  // the block each slot holds
    std::vector<std::vector<uint8_t>> sources_;
    std::vector<std::vector<uint8_t>> outs_;
    int32_t nextToWork_ = 0;        // lowest block not yet taken by a worker
    int32_t finished_ = 0;          // blocks done (not ordered) or taken past (ordered)
    int32_t taken_ = -1;            // ordered: the block the caller holds
    int32_t failedBlock_ = -1;      // the first block that failed, -1 when none
    int32_t failure_ = 0;
    bool stopping_ = false;

    std::thread reader_;
    std::vector<std::thread> workers_;
};

}  // namespace wpghost
