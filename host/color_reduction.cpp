/*
 * Turns rows of RGB pixels or palette indices into indices of a limited palette.
 * PlanColorReduction reads the source to collect its colours, and a second time if it needs counts
 * it does not have yet, then picks a mapping rule and fills the palette and lookup tables in
 * ColorReduction. MapSourceRow and MapRowApart map rows from that plan. A dithering plan carries
 * state from row to row, so its rows must go through MapSourceRow in order from row 0; under other
 * plans each row stands alone. ReduceColors does all of this for an image in memory.
 */
#include "host/color_reduction.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "host/host_result.h"
#include "host/median_cut.h"
#include "host/parallel_ranges.h"
#include "host/row_blocks.h"

namespace wpghost {

namespace {

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

Rgb Grey(Rgb c)
{
    uint8_t level = static_cast<uint8_t>(Luminance(c));
    return Rgb{level, level, level};
}

Rgb RgbAt(const uint8_t* row, int32_t x)
{
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return Rgb{p[0], p[1], p[2]};
}

// Reads every row of the source in order and hands each to visit(worker,
// pixels): on up to threads workers at once (host/row_blocks.h), each with
// an index of its own below threads, or on this thread as worker 0.
template <typename Visit>
int32_t EachRow(const RowSource& source, int32_t threads, Visit visit)
{
    const size_t bytes = SourceRowBytes(source);
    if (threads > 1) {
        // With several workers visit runs concurrently, so it may write only to what belongs to
        // its worker index, or atomically.
        RowBlocks blocks;
        bool started = blocks.Start(source, threads, 0, false,
                                    [&](int32_t worker, int32_t, int32_t count, const uint8_t* rows, uint8_t*) {
                                        for (int32_t k = 0; k < count; ++k) visit(worker, rows + k * bytes);
                                    });
        // If the workers can't be started, the loop below reads every row on this thread instead.
        if (started) {
            return blocks.Finish();
        }
    }
    std::vector<uint8_t> row(bytes);
    for (int32_t y = 0; y < source.height; ++y) {
        int32_t result = source.readRow(source.user, y, row.data());
        if (result != RC_OK) {
            return result;
        }
        visit(0, row.data());
    }
    return RC_OK;
}

// Counts by value, one table a worker, summed.
struct SharedCounts {
    // Each worker increments only its own table, so counting needs no lock; Sum is for after the
    // pass has ended.
    explicit SharedCounts(int32_t workers) : byWorker(static_cast<size_t>(workers), std::vector<uint64_t>(256, 0)) {}
    std::vector<uint64_t> Sum() const
    {
        std::vector<uint64_t> sum(256, 0);
        for (const std::vector<uint64_t>& counts : byWorker) {
            for (size_t i = 0; i < 256; ++i) sum[i] += counts[i];
        }
        return sum;
    }
    std::vector<std::vector<uint64_t>> byWorker;
};

// Colours with counts, sorted by rgb, equal colours merged.
std::vector<ColorCount> Histogram(std::vector<ColorCount> counts)
{
    std::sort(counts.begin(), counts.end(), [](const ColorCount& a, const ColorCount& b) { return a.rgb < b.rgb; });
    std::vector<ColorCount> merged;
    for (const ColorCount& c : counts) {
        // Sorting has put equal colours side by side, so comparing with the last one merged is
        // enough. Two palette entries that are both black, used 10 and 5 times, become one colour
        // with count 15.
        if (!merged.empty() && merged.back().rgb == c.rgb) {
            merged.back().count += c.count;
        } else {
            merged.push_back(c);
        }
    }
    return merged;
}

// Evenly spaced greys from black to white.
std::vector<Rgb> GreyRamp(int32_t levels)
{
    std::vector<Rgb> ramp;
    for (int32_t k = 0; k < levels; ++k) {
        // Adding half the divisor rounds to the nearest level: with 7 levels, k = 1 gives (255 +
        // 3) / 6 = 43 for 42.5. The division needs levels to be at least 2.
        uint8_t v = static_cast<uint8_t>((k * 255 + (levels - 1) / 2) / (levels - 1));
        ramp.push_back(Rgb{v, v, v});
    }
    return ramp;
}

// The palette index of a colour under the plan (colours made grey already
// when the output is grey).
uint8_t MapColor(const ColorReduction& r, Rgb c)
{
    switch (r.rule) {
    case MappingRule::Exact: {
        // The binary search relies on an Exact palette being in rising rgb order. A colour that
        // isn't in the palette gets the position where it would be inserted, so the result has
        // meaning only for colours the plan has seen.
        auto at = std::lower_bound(r.palette.begin(), r.palette.end(), PackRgb(c),
                                   [](const Rgb& entry, uint32_t v) { return PackRgb(entry) < v; });
        return static_cast<uint8_t>(at - r.palette.begin());
    }
    // Index 1 is white in the two-colour palette, so the lighter colour becomes white and the
    // other black.
    case MappingRule::TwoColors: return PackRgb(c) == r.lighter ? 1 : 0;
    case MappingRule::Nearest: return NearestEntry(r.palette, c.red, c.green, c.blue);
    case MappingRule::GreyLevels: return r.byGrey[Luminance(c)];
    }
    return 0;
}

// The nearest palette entry of each colour, on up to threads threads.
std::vector<uint8_t> NearestByRank(const std::vector<uint32_t>& colors, const std::vector<Rgb>& palette,
                                   int32_t threads)
{
    std::vector<uint8_t> nearest(colors.size());
    // Each range writes only its own elements of nearest, so the threads need no lock.
    ForRanges(colors.size(), RangeParts(colors.size(), threads, 4096), [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Rgb c = UnpackRgb(colors[i]);
            nearest[i] = NearestEntry(palette, c.red, c.green, c.blue);
        }
    });
    return nearest;
}

bool Diffusing(const ColorReduction& r)
{
    // An exact plan leaves no error to spread, and TwoColors keeps shapes as they are, so
    // dithering is ignored for both.
    return r.dither && !r.exact && (r.rule == MappingRule::Nearest || r.rule == MappingRule::GreyLevels);
}

}  // namespace

int32_t PlanColorReduction(const RowSource& source, const ReductionOptions& options,
                           ColorReduction* r)
{
    r->format = source.format;
    r->grey = options.grey;
    r->dither = options.dither;
    // An explicit number of colours overrides the depth, which otherwise gives 16 for depth 4 and
    // 256 for depth 8. Depth 1 ignores this limit, as its branch below comes first.
    const int32_t maxColors = options.colors > 0 ? options.colors : int32_t{1} << options.depth;
    const int32_t width = source.width;
    // At least one thread is assumed from here on: worker 0 needs a count table, and threads - 1
    // is used as a size.
    const int32_t threads = options.threads > 1 ? options.threads : 1;

    // The colours and, where it comes cheaply, their counts.
    std::vector<ColorCount> histogram;
    bool counted = true;
    int32_t result = RC_OK;
    if (source.format == RowFormat::Indexed) {
        for (int32_t i = 0; i < 256; ++i) {
            // All 256 entries are filled, those beyond the palette with black, so any byte in a
            // row can be looked up without a range check.
            Rgb c = i < source.paletteSize ? source.palette[i] : BLACK;
            r->sourcePalette[i] = options.grey ? Grey(c) : c;
        }
        SharedCounts shared(threads);
        result = EachRow(source, threads, [&](int32_t worker, const uint8_t* pixels) {
            uint64_t* counts = shared.byWorker[static_cast<size_t>(worker)].data();
            for (int32_t x = 0; x < width; ++x) ++counts[pixels[x]];
        });
        std::vector<uint64_t> counts = shared.Sum();
        for (int32_t i = 0; i < 256; ++i) {
            if (counts[i] != 0) {
                histogram.push_back(ColorCount{PackRgb(r->sourcePalette[i]), static_cast<uint32_t>(counts[i])});
            }
        }
    } else if (options.grey) {
        // Greys have just 256 possible values, so a table of counts does the work of the colour
        // set and no second pass is needed.
        SharedCounts shared(threads);
        result = EachRow(source, threads, [&](int32_t worker, const uint8_t* pixels) {
            uint64_t* counts = shared.byWorker[static_cast<size_t>(worker)].data();
            for (int32_t x = 0; x < width; ++x) ++counts[Luminance(RgbAt(pixels, x))];
        });
        std::vector<uint64_t> counts = shared.Sum();
        for (uint32_t v = 0; v < 256; ++v) {
            if (counts[v] != 0) {
                histogram.push_back(ColorCount{v * 0x010101u, static_cast<uint32_t>(counts[v])});
            }
        }
    } else {
        counted = false;
        // A set a worker, joined after; one thread where they do not fit.
        StartColorSet(&r->colorSet);
        // Worker 0 fills r->colorSet itself, so 4 threads need 3 more sets, of 2 MiB each. Running
        // out of memory for these is handled below, while failing to get the first set, outside
        // the try, ends the plan with the exception.
        std::vector<ColorSet> sets(static_cast<size_t>(threads - 1));
        int32_t workers = threads;
        try {
            for (ColorSet& set : sets) StartColorSet(&set);
        } catch (const std::bad_alloc&) {
            sets.clear();
            // Only this pass falls back to one worker; the later steps need no set per worker and
            // still use threads.
            workers = 1;
        }
        result = EachRow(source, workers, [&](int32_t worker, const uint8_t* pixels) {
            ColorSet& set = worker == 0 ? r->colorSet : sets[static_cast<size_t>(worker - 1)];
            for (int32_t x = 0; x < width; ++x) AddColor(&set, PackRgb(RgbAt(pixels, x)));
        });
        for (const ColorSet& set : sets) {
            JoinColorSet(&r->colorSet, set);
        }
    }
    // After a failed read r has neither palette nor rule and can't be used for mapping.
    if (result != RC_OK) {
        return result;
    }
    if (counted) {
        // Indexed sources give their colours in palette order, perhaps with duplicates. Sorting
        // and merging makes the number of distinct colours right and gives an Exact palette the
        // order its search needs.
        histogram = Histogram(std::move(histogram));
    }
    const size_t distinct = counted ? histogram.size() : r->colorSet.count;
    r->sourceColors = static_cast<int32_t>(distinct);
    auto colors = [&]() {
        std::vector<uint32_t> list;
        if (counted) {
            for (const ColorCount& c : histogram) list.push_back(c.rgb);
        } else {
            list = ColorsOf(r->colorSet);
        }
        return list;
    };

    if (options.depth == 1) {
        r->palette = {BLACK, WHITE};
        std::vector<uint32_t> list = colors();
        bool blackWhite = std::all_of(list.begin(), list.end(), [](uint32_t c) {
            return c == PackRgb(BLACK) || c == PackRgb(WHITE);
        });
        if (blackWhite) {
            r->exact = true;
            // With the palette black and white, byGrey maps level 0 to index 0 and level 255 to
            // index 1, so these two colours come out unchanged. An image without pixels ends here
            // as well.
            r->rule = MappingRule::GreyLevels;
        } else if (list.size() == 2) {
            // Two colours: keep the shapes whatever the colours' brightness.
            r->rule = MappingRule::TwoColors;
            // When both are equally bright, the strict comparison picks list[1], the one with the
            // higher rgb value.
            r->lighter = Luminance(UnpackRgb(list[0])) > Luminance(UnpackRgb(list[1])) ? list[0] : list[1];
        } else {
            r->rule = MappingRule::GreyLevels;
        }
    } else if (distinct <= static_cast<size_t>(maxColors)) {
        r->exact = true;
        r->rule = MappingRule::Exact;
        // The colours arrive in rising rgb order, which makes a colour's rank its palette index.
        // MapRowApart depends on this when it writes ranks as indices.
        for (uint32_t c : colors()) r->palette.push_back(UnpackRgb(c));
        if (!counted) {
            RankColors(&r->colorSet);
        }
    } else if (options.grey) {
        r->rule = MappingRule::GreyLevels;
        // Greys get an even ramp that doesn't depend on how often each level occurs.
        r->palette = GreyRamp(maxColors);
    } else {
        if (!counted) {
            // A second pass for the counts, each colour counted at its rank.
            RankColors(&r->colorSet);
            // One table for every worker: a colour's count is a relaxed atomic
            // increment, rarely contended (a worker's rows hold many colours).
            std::vector<uint32_t> counts(distinct, 0);
            // The source must deliver the same rows again. A colour that the first pass did not
            // see would get a rank that isn't its own, possibly one past the end of counts.
            result = EachRow(source, threads, [&](int32_t, const uint8_t* pixels) {
                for (int32_t x = 0; x < width; ++x) {
                    uint32_t& count = counts[ColorRank(r->colorSet, PackRgb(RgbAt(pixels, x)))];
                    if (threads > 1) {
                        std::atomic_ref<uint32_t>(count).fetch_add(1, std::memory_order_relaxed);
                    } else {
                        ++count;
                    }
                }
            });
            if (result != RC_OK) {
                return result;
            }
            std::vector<uint32_t> list = ColorsOf(r->colorSet);
            // ColorsOf lists colours by rank and counts is indexed by rank, so equal positions
            // belong to the same colour.
            for (size_t i = 0; i < list.size(); ++i) histogram.push_back(ColorCount{list[i], counts[i]});
        }
        r->rule = MappingRule::Nearest;
        r->palette = MedianCutPalette(std::move(histogram), maxColors, threads);
        if (options.dither) {
            r->cache = std::make_unique<NearestCache>(r->palette);
        }
        if (!counted && !options.dither) {
            // Every colour of the image is known: its nearest entry is worked
            // out once, by rank, on the threads, and a row maps by lookups.
            r->nearestByRank = NearestByRank(ColorsOf(r->colorSet), r->palette, threads);
        } else {
            // From here mapping goes through the cache or byIndex and asks for no ranks, so the
            // set's 2 MiB of bits and its table of totals can go.
            r->colorSet = ColorSet{};
        }
    }
    if (r->palette.empty()) {
        r->palette.push_back(BLACK);  // an image without pixels
    }

    // Lookup tables, and the diffusion's rows.
    for (int32_t v = 0; v < 256; ++v) {
        // Comparing red alone is enough, since the rules that read byGrey have palettes of greys.
        // Between black and white, 127 goes to index 0 and 128 to index 1; on a tie the lower
        // index stays.
        int32_t best = 0;
        for (size_t i = 1; i < r->palette.size(); ++i) {
            if (std::abs(v - r->palette[i].red) < std::abs(v - r->palette[static_cast<size_t>(best)].red)) {
                best = static_cast<int32_t>(i);
            }
        }
        r->byGrey[v] = static_cast<uint8_t>(best);
    }
    // An Exact grey palette holds just the levels that occur. The search finds those, and the
    // values it gives for other levels are never looked up by a row of this source.
    if (r->rule == MappingRule::Exact && r->grey) {
        for (int32_t v = 0; v < 256; ++v) {
            r->byGrey[v] = MapColor(*r, Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
        }
    }
    if (source.format == RowFormat::Indexed) {
        // This has to follow the steps above, because MapColor reads the finished palette, lighter
        // and byGrey. Each index is resolved once here, whatever the rule, and a row then needs
        // one lookup a pixel.
        for (int32_t i = 0; i < 256; ++i) r->byIndex[i] = MapColor(*r, r->sourcePalette[i]);
    }
    if (Diffusing(*r)) {
        // Nearest works on three channels and GreyLevels on one. MapSourceRow must use the same
        // channel count with DiffuseRow as was used here, and values holds one row of that many
        // bytes a pixel.
        if (r->rule == MappingRule::Nearest) {
            StartDiffusion<3>(&r->diffusion, width);
            r->values.resize(3 * static_cast<size_t>(width));
        } else {
            StartDiffusion<1>(&r->diffusion, width);
            r->values.resize(static_cast<size_t>(width));
        }
    }
    return RC_OK;
}

bool MapsRowsApart(const ColorReduction& r)
{
    // True means that a row's indices depend on that row alone, so rows may go to MapRowApart in
    // any order.
    return !Diffusing(r);
}

void MapSourceRow(ColorReduction* r, int32_t y, const uint8_t* row, int32_t width, uint8_t* indices)
{
    const bool indexed = r->format == RowFormat::Indexed;
    if (Diffusing(*r)) {
        // Clearing the carried values at row 0 keeps those of an earlier run over the image out of
        // this one.
        if (y == 0) {
            std::fill(r->diffusion.current.begin(), r->diffusion.current.end(), 0);
        }
        if (r->rule == MappingRule::Nearest) {
            for (int32_t x = 0; x < width; ++x) {
                Rgb c = indexed ? r->sourcePalette[row[x]] : RgbAt(row, x);
                uint8_t* v = &r->values[3 * static_cast<size_t>(x)];
                v[0] = c.red;
                v[1] = c.green;
                v[2] = c.blue;
            }
            // The callback returns the index and also reports the palette colour in chosen,
            // because DiffuseRow is not given the palette. It relies on values from 0 to 255, as
            // the casts would wrap others.
            DiffuseRow<3>(&r->diffusion, y, r->values.data(), indices, [r](const int32_t* value, int32_t* chosen) {
                uint8_t index = r->cache->Find(Rgb{static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                                                   static_cast<uint8_t>(value[2])});
                chosen[0] = r->palette[index].red;
                chosen[1] = r->palette[index].green;
                chosen[2] = r->palette[index].blue;
                return index;
            });
        } else {
            for (int32_t x = 0; x < width; ++x) {
                r->values[static_cast<size_t>(x)] =
                    static_cast<uint8_t>(Luminance(indexed ? r->sourcePalette[row[x]] : RgbAt(row, x)));
            }
            DiffuseRow<1>(&r->diffusion, y, r->values.data(), indices, [r](const int32_t* value, int32_t* chosen) {
                // The value is an index into a table of 256 entries, so it must lie within 0 to
                // 255. The palette is grey here, so its red channel stands for the whole colour.
                uint8_t index = r->byGrey[value[0]];
                chosen[0] = r->palette[index].red;
                return index;
            });
        }
        return;
    }
    MapRowApart(*r, r->cache.get(), row, width, indices);
}

// The plan is only read, so threads can share one. The cache comes through a separate pointer that
// isn't const, so each thread can bring its own or pass null.
void MapRowApart(const ColorReduction& plan, NearestCache* cache, const uint8_t* row, int32_t width, uint8_t* indices)
{
    const ColorReduction* r = &plan;
    // Indexed rows must leave here before the rules are looked at: their plan has no colour set,
    // so ranks could not be taken for them.
    if (r->format == RowFormat::Indexed) {
        for (int32_t x = 0; x < width; ++x) indices[x] = r->byIndex[row[x]];
        return;
    }
    switch (r->rule) {
    case MappingRule::Exact:
        // A grey plan has its levels in byGrey and never fills the colour set, so only colour
        // output can use ranks. With the palette 000000, 0000FF, FFFFFF, the colour 0000FF has one
        // colour below it and gets index 1.
        if (r->grey) {
            for (int32_t x = 0; x < width; ++x) indices[x] = r->byGrey[Luminance(RgbAt(row, x))];
        } else {
            for (int32_t x = 0; x < width; ++x) {
                indices[x] = static_cast<uint8_t>(ColorRank(r->colorSet, PackRgb(RgbAt(row, x))));
            }
        }
        break;
    case MappingRule::TwoColors:
        for (int32_t x = 0; x < width; ++x) {
            Rgb c = RgbAt(row, x);
            // Under a grey plan lighter was chosen among greys, so the pixel has to be made grey
            // before the comparison.
            indices[x] = PackRgb(r->grey ? Grey(c) : c) == r->lighter ? 1 : 0;
        }
        break;
    case MappingRule::Nearest:
        // The table is filled only when the plan has kept its ranked colour set, so ColorRank is
        // usable here.
        if (!r->nearestByRank.empty()) {
            for (int32_t x = 0; x < width; ++x) {
                indices[x] = r->nearestByRank[ColorRank(r->colorSet, PackRgb(RgbAt(row, x)))];
            }
        } else if (cache != nullptr) {
            for (int32_t x = 0; x < width; ++x) indices[x] = cache->Find(RgbAt(row, x));
        } else {
            for (int32_t x = 0; x < width; ++x) {
                Rgb c = RgbAt(row, x);
                indices[x] = NearestEntry(r->palette, c.red, c.green, c.blue);
            }
        }
        break;
    case MappingRule::GreyLevels:
        for (int32_t x = 0; x < width; ++x) indices[x] = r->byGrey[Luminance(RgbAt(row, x))];
        break;
    }
}

IndexedImage ReduceColors(const Image& image, const ReductionOptions& options)
{
    RowSource source = ImageRowSource(image);
    ColorReduction reduction;
    PlanColorReduction(source, options, &reduction);
    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.palette = reduction.palette;
    out.exact = reduction.exact;
    out.sourceColors = reduction.sourceColors;
    // One byte a pixel with no padding between rows, also for depths 1 and 4.
    out.indices.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    std::vector<uint8_t> row(SourceRowBytes(source));
    // Rows go from top to bottom because a dithering plan passes its error on from row to row.
    for (int32_t y = 0; y < image.height; ++y) {
        source.readRow(source.user, y, row.data());
        MapSourceRow(&reduction, y, row.data(), image.width,
                     &out.indices[static_cast<size_t>(y) * static_cast<size_t>(image.width)]);
    }
    return out;
}

}  // namespace wpghost
