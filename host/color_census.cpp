#include "host/color_census.h"

#include <bit>

namespace wpghost {

namespace {

constexpr uint32_t WORDS = (uint32_t{1} << 24) / 64;

}  // namespace

void StartColorSet(ColorSet* set)
{
    set->bits.assign(WORDS, 0);
    set->before.clear();
    set->count = 0;
}

void RankColors(ColorSet* set)
{
    set->before.resize(WORDS);
    uint32_t seen = 0;
    for (uint32_t i = 0; i < WORDS; ++i) {
        set->before[i] = seen;
        seen += static_cast<uint32_t>(std::popcount(set->bits[i]));
    }
}

uint32_t ColorRank(const ColorSet& set, uint32_t rgb)
{
    const uint64_t below = (uint64_t{1} << (rgb & 63)) - 1;
    return set.before[rgb >> 6] + static_cast<uint32_t>(std::popcount(set.bits[rgb >> 6] & below));
}

std::vector<uint32_t> ColorsOf(const ColorSet& set)
{
    std::vector<uint32_t> colors;
    colors.reserve(set.count);
    for (uint32_t i = 0; i < WORDS; ++i) {
        for (uint64_t word = set.bits[i]; word != 0; word &= word - 1) {
            colors.push_back(i * 64 + static_cast<uint32_t>(std::countr_zero(word)));
        }
    }
    return colors;
}

}  // namespace wpghost
