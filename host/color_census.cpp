/*
 * Holds a set of 24-bit colours as a bitmap in which the upper 18 bits of a colour pick the word
 * and the lower six the bit. StartColorSet has to come first, since the other functions index the
 * words without a check. RankColors then stores running totals that ColorRank completes within one
 * word, and ColorsOf lists the colours in the same order, so the entry at position k has rank k.
 * SmallestExactDepth uses no bitmap but a short sorted list that it stops filling beyond 256
 * colours.
 */
#include "host/color_census.h"

#include <algorithm>
#include <bit>

#include "host/host_result.h"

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

void JoinColorSet(ColorSet* set, const ColorSet& from)
{
    // The count is taken anew from the merged words, because adding the two counts would count
    // twice a colour that both sets hold.
    uint32_t count = 0;
    for (uint32_t i = 0; i < WORDS; ++i) {
        set->bits[i] |= from.bits[i];
        count += static_cast<uint32_t>(std::popcount(set->bits[i]));
    }
    set->count = count;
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
    // The mask keeps the bits below the colour's own. For rgb 130, which is bit 2 of word 2, it is
    // binary 11, so colours 128 and 129 are counted on top of before[2].
    const uint64_t below = (uint64_t{1} << (rgb & 63)) - 1;
    return set.before[rgb >> 6] + static_cast<uint32_t>(std::popcount(set.bits[rgb >> 6] & below));
}

std::vector<uint32_t> ColorsOf(const ColorSet& set)
{
    std::vector<uint32_t> colors;
    colors.reserve(set.count);
    for (uint32_t i = 0; i < WORDS; ++i) {
        // Clearing the lowest set bit each time visits the colours in rising order and skips the
        // gaps.
        for (uint64_t word = set.bits[i]; word != 0; word &= word - 1) {
            colors.push_back(i * 64 + static_cast<uint32_t>(std::countr_zero(word)));
        }
    }
    return colors;
}

int32_t SmallestExactDepth(const RowSource& source, bool grey, int32_t* depth)
{
    constexpr size_t MOST = 256;
    std::vector<uint8_t> row(SourceRowBytes(source));
    std::vector<uint32_t> colors;  // sorted, at most MOST + 1
    bool usedIndex[256] = {};
    auto add = [&](Rgb c) {
        // The multiplication copies the level into all three bytes: 0x80 becomes 0x808080.
        uint32_t value = grey ? static_cast<uint32_t>(Luminance(c)) * 0x010101u : PackRgb(c);
        auto at = std::lower_bound(colors.begin(), colors.end(), value);
        if (at == colors.end() || *at != value) {
            colors.insert(at, value);
        }
    };
    // Colours already added skip the search: a small table of them, by a
    // hash of the colour.
    std::vector<uint32_t> seen(4096, 0xFFFFFFFFu);
    for (int32_t y = 0; y < source.height && colors.size() <= MOST; ++y) {
        // A failed read returns at once and leaves *depth unwritten.
        int32_t result = source.readRow(source.user, y, row.data());
        if (result != RC_OK) {
            return result;
        }
        if (source.format == RowFormat::Indexed) {
            // Indexed rows only mark the indices in use. The colour list stays empty meanwhile, so
            // every row is read.
            for (int32_t x = 0; x < source.width; ++x) usedIndex[row[x]] = true;
            continue;
        }
        const uint8_t* p = row.data();
        for (int32_t x = 0; x < source.width && colors.size() <= MOST; ++x, p += 3) {
            uint32_t packed = PackRgb(Rgb{p[0], p[1], p[2]});
            // The top 12 bits of the product pick one of the 4096 slots. Two colours sharing a
            // slot only overwrite each other, which costs another search in add but never loses a
            // colour; the initial value is above every 24-bit colour.
            uint32_t& slot = seen[(packed * 2654435761u) >> 20];
            if (slot != packed) {
                add(Rgb{p[0], p[1], p[2]});
                slot = packed;
            }
        }
    }
    if (source.format == RowFormat::Indexed) {
        for (int32_t i = 0; i < 256; ++i) {
            if (usedIndex[i]) {
                // Indices beyond the palette count as black, and indices with equal colours merge
                // in add.
                add(i < source.paletteSize ? source.palette[i] : Rgb{0, 0, 0});
            }
        }
    }
    // An image without pixels has an empty list, for which all_of is true, so it gets depth 1.
    const bool blackWhite = std::all_of(colors.begin(), colors.end(), [](uint32_t c) {
        return c == PackRgb(Rgb{0, 0, 0}) || c == PackRgb(Rgb{255, 255, 255});
    });
    *depth = blackWhite ? 1 : colors.size() <= 16 ? 4 : 8;
    return RC_OK;
}

}  // namespace wpghost
