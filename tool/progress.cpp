/*
 * Redraws one status line on the standard error while rows are processed. Begin resets the counts
 * and the clock, Row counts each row but prints only when the next refresh is due, and Clear
 * blanks the line. width_ links the last two: it remembers how many columns must be wiped.
 */
#include "tool/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr auto FIRST_SHOWN = std::chrono::milliseconds(500);
constexpr auto REFRESH = std::chrono::milliseconds(200);

}  // namespace

bool ErrorIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

bool OutputIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

void RowProgress::Begin(std::string label, int32_t height)
{
    label_ = std::move(label);
    height_ = height;
    pass_ = 0;
    rows_ = 0;
    start_ = Clock::now();
    next_ = start_ + FIRST_SHOWN;
}

RowProgress::~RowProgress()
{
    Clear();
}

void RowProgress::Row(int32_t row)
{
    if (!shown_) {
        return;
    }
    if (row == 0) {
        ++pass_;
    }
    ++rows_;
    // The clock is read every 16 rows: cheap beside the row's own work.
    if ((rows_ & 15) != 0 && row + 1 != height_) {
        return;
    }
    Clock::time_point now = Clock::now();
    if (now < next_) {
        return;
    }
    next_ = now + REFRESH;
    double seconds = std::chrono::duration<double>(now - start_).count();
    char text[160];
    // A label over 60 characters keeps its last 57 after "...", so the end of a path stays
    // visible.
    int length = std::snprintf(text, sizeof text, "%s: pass %d, row %d of %d, %.0f rows/s",
                               label_.size() > 60 ? ("..." + label_.substr(label_.size() - 57)).c_str()
                                                  : label_.c_str(),
                               pass_, row + 1, height_, seconds > 0 ? static_cast<double>(rows_) / seconds : 0.0);
    if (length < 0) {
        return;
    }
    // snprintf returns the length it wanted, which may exceed the buffer; at most 159 characters
    // were stored.
    size_t shown = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
    // Spaces cover the rest of a longer earlier line: 80 wide before and 74 now adds 6.
    std::fprintf(stderr, "\r%s%*s", text, width_ > shown ? static_cast<int>(width_ - shown) : 0, "");
    std::fflush(stderr);
    width_ = shown > width_ ? shown : width_;
}

void RowProgress::Clear()
{
    if (width_ > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        width_ = 0;
    }
}
