// The set of colours an image uses, built a row at a time without holding
// the image: one bit per possible colour (2 MiB), and once filled, the rank
// of each colour among those set, which numbers them in rgb order.
#pragma once

#include <cstdint>
#include <vector>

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

// Fills before; the set must not change afterwards.
void RankColors(ColorSet* set);

// After RankColors: the number of colours in the set below rgb, which for a
// colour in the set is its position among them in rgb order.
uint32_t ColorRank(const ColorSet& set, uint32_t rgb);

// The colours in the set, in rgb order.
std::vector<uint32_t> ColorsOf(const ColorSet& set);

}  // namespace wpghost
