// Rows handed from the thread that decodes them to a thread that writes
// them, through a ring of a few rows, so that the module's decoding and the
// output's conversion, compression and writing overlap. Rows keep their
// order; memory is the ring's, whatever the height.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes one row; false stops the pipe (the writer keeps its own reason).
// An exception it throws stops the pipe too, its text kept in exception.
using RowWriter = bool (*)(void* user, const uint8_t* row, int32_t rowIndex);

struct RowPipe {
    RowPipe() = default;
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;
    ~RowPipe();  // abandons the pipe, so that no thread outlives it

    RowWriter write = nullptr;
    void* user = nullptr;
    int32_t rowBytes = 0;
    int32_t capacity = 0;        // rows in the ring
    std::vector<uint8_t> ring;
    std::mutex lock;
    std::condition_variable filled;   // a row was put, or the pipe closed
    std::condition_variable emptied;  // a row was written, or the writer stopped
    int64_t put = 0;             // rows put so far
    int64_t written = 0;         // rows written so far
    bool closing = false;        // no more rows will come
    bool abandoned = false;      // rows still in the ring are to be dropped
    bool failed = false;         // the writer returned false or threw
    std::string exception;       // what the writer threw, if it did
    bool threaded = false;       // false: rows are written on the putting thread
    std::thread worker;
};

// Starts the writing thread (or, when no thread can be started, writes each
// row as it is put).
void StartRowPipe(RowPipe* pipe, int32_t rowBytes, RowWriter write, void* user);

// Copies the row into the ring, waiting for room; false once the writer has
// failed.
bool PutRow(RowPipe* pipe, const uint8_t* row);

// Waits until every row put is written and the thread has ended; false when
// the writer failed.
bool FinishRowPipe(RowPipe* pipe);

// Ends the thread without writing the rows still waiting; safe to call
// after FinishRowPipe and on a pipe never started.
void AbandonRowPipe(RowPipe* pipe);
