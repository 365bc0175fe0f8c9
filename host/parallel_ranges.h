// Work over the indices 0 to count - 1 split into parts, one thread a part
// (the calling thread takes the first; a part whose thread cannot be
// started runs on the calling thread too). For work whose parts add up to
// the same result in any order, so that threads change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace wpghost {

// The parts to split count indices into on up to threads threads: 1 for
// little work (below minimum indices a part).
size_t RangeParts(size_t count, int32_t threads, size_t minimum);

// Calls body(part, begin, end) for each of parts parts.
void ForRanges(size_t count, size_t parts, const std::function<void(size_t part, size_t begin, size_t end)>& body);

}  // namespace wpghost
