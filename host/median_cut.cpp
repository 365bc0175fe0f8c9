#include "host/median_cut.h"

#include <algorithm>
#include <cstddef>

#include "host/palette_mapping.h"
#include "host/parallel_ranges.h"

namespace wpghost {

namespace {

constexpr int32_t CHANNEL_WEIGHT[3] = {2, 4, 3};  // as ColorDistance

int32_t Channel(uint32_t rgb, int32_t axis)
{
    return static_cast<int32_t>((rgb >> (16 - 8 * axis)) & 0xFF);
}

struct Box {
    size_t begin;
    size_t end;
    uint64_t pixels;
    Rgb mean;
    uint64_t error;  // weighted sum of squared distances from the mean
    int32_t axis;    // the channel with the largest share of the error
};

Box MeasureBox(const std::vector<ColorCount>& colors, size_t begin, size_t end)
{
    Box box{begin, end, 0, {0, 0, 0}, 0, 0};
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        box.pixels += colors[i].count;
        for (int32_t c = 0; c < 3; ++c) {
            sum[c] += uint64_t{colors[i].count} * static_cast<uint32_t>(Channel(colors[i].rgb, c));
        }
    }
    int32_t mean[3];
    for (int32_t c = 0; c < 3; ++c) {
        mean[c] = static_cast<int32_t>((sum[c] + box.pixels / 2) / box.pixels);
    }
    box.mean = Rgb{static_cast<uint8_t>(mean[0]), static_cast<uint8_t>(mean[1]),
                   static_cast<uint8_t>(mean[2])};
    uint64_t channelError[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            int64_t d = Channel(colors[i].rgb, c) - mean[c];
            channelError[c] += uint64_t{colors[i].count} * static_cast<uint64_t>(d * d) *
                               static_cast<uint64_t>(CHANNEL_WEIGHT[c]);
        }
    }
    for (int32_t c = 0; c < 3; ++c) {
        box.error += channelError[c];
        if (channelError[c] > channelError[box.axis]) {
            box.axis = c;
        }
    }
    return box;
}

// Splits a box at the weighted median of its axis; both halves keep at
// least one colour. The halves are those of the box's colours in order of
// (axis channel, rgb), cut after the first colour whose pixels and those
// before it reach half the box's: the channel value where that happens is
// found from a count per value, and only the colours of that value are
// sorted; the halves' own order does not matter.
size_t SplitPoint(std::vector<ColorCount>& colors, const Box& box)
{
    const int32_t axis = box.axis;
    auto first = colors.begin() + static_cast<ptrdiff_t>(box.begin);
    auto last = colors.begin() + static_cast<ptrdiff_t>(box.end);
    uint64_t byValue[256] = {};
    for (auto c = first; c != last; ++c) {
        byValue[Channel(c->rgb, axis)] += c->count;
    }
    const uint64_t half = box.pixels / 2;
    uint64_t before = 0;
    int32_t value = 0;
    while (value < 255 && before + byValue[value] < half) {
        before += byValue[value++];
    }
    auto middle = std::partition(first, last, [&](const ColorCount& c) { return Channel(c.rgb, axis) < value; });
    auto above = std::partition(middle, last, [&](const ColorCount& c) { return Channel(c.rgb, axis) == value; });
    std::sort(middle, above, [](const ColorCount& a, const ColorCount& b) { return a.rgb < b.rgb; });
    size_t split = static_cast<size_t>(middle - colors.begin());
    uint64_t seen = before;
    for (auto c = middle; c != above; ++c) {
        seen += c->count;
        ++split;
        if (seen >= half) {
            break;
        }
    }
    // At least one colour each side: a box whose last colour holds half its
    // pixels or more gives up that colour alone.
    return std::clamp(split, box.begin + 1, box.end - 1);
}

// k-means rounds over the histogram: every colour goes to its nearest
// entry, and every entry moves to the mean of its colours.
// The sums are whole numbers, so parts summed on threads of their own add
// up to the same.
void Refine(const std::vector<ColorCount>& colors, std::vector<Rgb>* palette, int32_t rounds, int32_t threads)
{
    const size_t parts = RangeParts(colors.size(), threads, 16384);
    std::vector<std::vector<uint64_t>> partSums(parts, std::vector<uint64_t>(palette->size() * 4));
    std::vector<uint64_t> sums(palette->size() * 4);
    for (int32_t round = 0; round < rounds; ++round) {
        ForRanges(colors.size(), parts, [&](size_t part, size_t begin, size_t end) {
            std::vector<uint64_t>& own = partSums[part];
            std::fill(own.begin(), own.end(), 0);
            for (size_t k = begin; k < end; ++k) {
                const ColorCount& color = colors[k];
                Rgb c = UnpackRgb(color.rgb);
                uint8_t nearest = NearestEntry(*palette, c.red, c.green, c.blue);
                uint64_t* s = &own[size_t{nearest} * 4];
                s[0] += uint64_t{color.count} * c.red;
                s[1] += uint64_t{color.count} * c.green;
                s[2] += uint64_t{color.count} * c.blue;
                s[3] += color.count;
            }
        });
        std::fill(sums.begin(), sums.end(), 0);
        for (const std::vector<uint64_t>& own : partSums) {
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += own[i];
        }
        for (size_t i = 0; i < palette->size(); ++i) {
            const uint64_t* s = &sums[i * 4];
            if (s[3] != 0) {
                (*palette)[i] = Rgb{static_cast<uint8_t>((s[0] + s[3] / 2) / s[3]),
                                    static_cast<uint8_t>((s[1] + s[3] / 2) / s[3]),
                                    static_cast<uint8_t>((s[2] + s[3] / 2) / s[3])};
            }
        }
    }
}

}  // namespace

std::vector<Rgb> MedianCutPalette(std::vector<ColorCount> histogram, int32_t maxColors, int32_t threads)
{
    std::vector<Rgb> palette;
    if (histogram.empty() || maxColors <= 0) {
        return palette;
    }
    std::vector<Box> boxes{MeasureBox(histogram, 0, histogram.size())};
    while (boxes.size() < static_cast<size_t>(maxColors)) {
        // The box with the largest error is split next; ties go to the older box.
        size_t worst = 0;
        for (size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].error > boxes[worst].error) {
                worst = i;
            }
        }
        Box box = boxes[worst];
        if (box.error == 0 || box.end - box.begin < 2) {
            break;  // every box is down to a single colour
        }
        size_t split = SplitPoint(histogram, box);
        boxes[worst] = MeasureBox(histogram, box.begin, split);
        boxes.push_back(MeasureBox(histogram, split, box.end));
    }
    for (const Box& box : boxes) {
        palette.push_back(box.mean);
    }
    // Fewer rounds on large histograms keep big photographs quick.
    uint64_t work = uint64_t{histogram.size()} * palette.size();
    Refine(histogram, &palette, work > (uint64_t{1} << 26) ? 1 : 3, threads);
    return palette;
}

}  // namespace wpghost
