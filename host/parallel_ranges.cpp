/*
 * Decides how many parts a job is worth, then runs them on helper threads and the calling thread.
 * An exception in a part is kept until every helper has been joined, and the one from the lowest
 * slot is thrown again.
 */
#include "host/parallel_ranges.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace wpghost {

size_t RangeParts(size_t count, int32_t threads, size_t minimum)
{
    if (threads <= 1 || count < 2 * minimum) {
        return 1;
    }
    // With 50000 indices, a minimum of 16384 and 8 threads this gives 3 parts.
    return std::min(static_cast<size_t>(threads), count / minimum);
}

void ForRanges(size_t count, size_t parts, const std::function<void(size_t part, size_t begin, size_t end)>& body)
{
    if (parts <= 1) {
        body(0, 0, count);
        return;
    }
    // Rounded up, so late parts may be short or empty: 5 indices in 4 parts give 0-2, 2-4, 4-5 and
    // 5-5.
    const size_t step = (count + parts - 1) / parts;
    auto range = [&](size_t part) {
        size_t begin = std::min(count, part * step);
        body(part, begin, std::min(count, begin + step));
    };
    std::vector<std::thread> helpers;
    std::vector<size_t> inline_parts;
    std::vector<std::exception_ptr> failures(parts);
    for (size_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back([&, part] {
                try {
                    range(part);
                } catch (...) {
                    failures[part] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            inline_parts.push_back(part);
        }
    }
    try {
        range(0);
        for (size_t part : inline_parts) {
            range(part);
        }
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace wpghost
