// The set of colours an image uses, built a row at a time without holding
// the image: one bit per possible colour (2 MiB), and once filled, the rank
// of each colour among those set, which numbers them in rgb order.
#pragma once

#include <cstdint>
#include <vector>

#include "host/row_source.h"

namespace wpghost {

struct ColorSet {
    std::vector<uint64_t> bits;     // bit rgb: the colour occurs
    std::vector<uint32_t> before;   // after Rank: colours set in the words before each word
    uint32_t count = 0;             // distinct colours added
};

// Makes the set empty (and takes its memory; throws std::bad_alloc).
void StartColorSet(ColorSet* set);

inline void AddColor(ColorSet* set, uint32_t rgb)
{
    uint64_t& word = set->bits[rgb >> 6];
    const uint64_t bit = uint64_t{1} << (rgb & 63);
    if ((word & bit) == 0) {
        word |= bit;
        ++set->count;
    }
}

// Adds the colours of from to set (both started).
void JoinColorSet(ColorSet* set, const ColorSet& from);

// Fills before; the set must not change afterwards.
void RankColors(ColorSet* set);

// After RankColors: the number of colours in the set below rgb, which for a
// colour in the set is its position among them in rgb order.
uint32_t ColorRank(const ColorSet& set, uint32_t rgb);

// The colours in the set, in rgb order.
std::vector<uint32_t> ColorsOf(const ColorSet& set);

// The smallest depth (1, 4 or 8) whose palette holds every colour of the
// source exactly, into *depth: 1 when the colours are black and white only
// (a 1-bit file has no other palette), 4 for up to 16 colours, else 8 (also
// for more than 256, which must then be reduced). grey: the colours as
// their greys. One pass over the rows, which ends once 257 colours are
// seen. Returns RC_OK, or the failure code of the source's readRow.
int32_t SmallestExactDepth(const RowSource& source, bool grey, int32_t* depth);

}  // namespace wpghost
