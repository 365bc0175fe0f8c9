// How far a long single conversion has come, on one line of the standard
// error that is rewritten in place: the rows handed over, the pass over the
// input (an encode may read it up to three times), and the rate. Nothing is
// shown for the first half second, so short work stays silent, nor when the
// line is not to be shown at all (not a terminal, -q).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class RowProgress {
public:
    explicit RowProgress(bool shown) : shown_(shown) {}
    RowProgress(const RowProgress&) = delete;
    RowProgress& operator=(const RowProgress&) = delete;
    ~RowProgress();

    // The work's name and its rows; the clock starts.
    void Begin(std::string label, int32_t height);

    // Row row has been handed over; rows come in order, and row 0 again
    // begins another pass. Called on one thread at a time.
    void Row(int32_t row);

    // Clears the line.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    std::string label_;
    int32_t height_ = 0;
    int32_t pass_ = 0;
    int64_t rows_ = 0;  // over every pass
    Clock::time_point start_;
    Clock::time_point next_;
    size_t width_ = 0;  // of the line shown, 0 when none is
};

// Whether the standard error (the standard output) is a terminal.
bool ErrorIsTerminal();
bool OutputIsTerminal();
