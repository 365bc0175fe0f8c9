#include "host/median_cut.h"

#include <algorithm>
#include <cstddef>

#include "host/palette_mapping.h"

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
// least one colour.
size_t SplitPoint(std::vector<ColorCount>& colors, const Box& box)
{
    int32_t axis = box.axis;
    std::sort(colors.begin() + static_cast<ptrdiff_t>(box.begin),
              colors.begin() + static_cast<ptrdiff_t>(box.end),
              [axis](const ColorCount& a, const ColorCount& b) {
                  int32_t ca = Channel(a.rgb, axis), cb = Channel(b.rgb, axis);
                  return ca != cb ? ca < cb : a.rgb < b.rgb;
              });
    uint64_t half = box.pixels / 2, seen = 0;
    size_t split = box.begin + 1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
        seen += colors[i].count;
        split = i + 1;
        if (seen >= half) {
            break;
        }
    }
    return split;
}

// k-means rounds over the histogram: every colour goes to its nearest
// entry, and every entry moves to the mean of its colours.
void Refine(const std::vector<ColorCount>& colors, std::vector<Rgb>* palette, int32_t rounds)
{
    std::vector<uint64_t> sums(palette->size() * 4);
    for (int32_t round = 0; round < rounds; ++round) {
        std::fill(sums.begin(), sums.end(), 0);
        for (const ColorCount& color : colors) {
            Rgb c = UnpackRgb(color.rgb);
            uint8_t nearest = NearestEntry(*palette, c.red, c.green, c.blue);
            uint64_t* s = &sums[size_t{nearest} * 4];
            s[0] += uint64_t{color.count} * c.red;
            s[1] += uint64_t{color.count} * c.green;
            s[2] += uint64_t{color.count} * c.blue;
            s[3] += color.count;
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

std::vector<Rgb> MedianCutPalette(std::vector<ColorCount> histogram, int32_t maxColors)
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
    Refine(histogram, &palette, work > (uint64_t{1} << 26) ? 1 : 3);
    return palette;
}

}  // namespace wpghost
