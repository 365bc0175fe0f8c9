// Converting an image to a depth the module writes: a palette of at most
// 2^depth entries (or the colours asked for) and one index per pixel, worked
// out from passes over a row source, so the image need never be held whole.
//
// - An image with no more colours than the palette holds keeps its colours
//   and pixels exactly (at 1 bit: when they are black and white).
// - Otherwise, at 4 and 8 bits: a median-cut palette, pixels mapped to the
//   nearest entry or dithered; at 1 bit: black and white by a luminance
//   threshold or dithering. An image of exactly two colours at 1 bit maps
//   its darker colour to black and the lighter to white.
// - Grey: every pixel is first made grey by its luminance; when the greys
//   do not fit, the palette is evenly spaced greys from black to white.
//
// Passes: an indexed source is counted once; an RGB source once for its set
// of colours (2 MiB of bits, 1 MiB of ranks), and once more for the counts
// when a median cut needs them. Then the rows are mapped one by one as the
// save fetches them; dithering keeps the error of two rows only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/color_census.h"
#include "host/image.h"
#include "host/palette_mapping.h"
#include "host/row_source.h"

namespace wpghost {

struct ReductionOptions {
    int32_t depth = 8;      // 1, 4 or 8
    bool dither = false;    // Floyd-Steinberg when colours must be reduced
    bool grey = false;      // grey output
    int32_t colors = 0;     // most palette entries, 2 to 2^depth; 0: 2^depth
    int32_t threads = 1;    // the passes' rows worked on by up to this many threads
};

enum class MappingRule {
    Exact,        // every colour has its own entry
    TwoColors,    // 1 bit: the lighter of two colours white, the other black
    Nearest,      // the nearest entry of the palette
    GreyLevels,   // by luminance, the nearest of the palette's greys
};

// The plan and the state of mapping rows; neither copied nor moved (the
// cache refers to the palette).
struct ColorReduction {
    ColorReduction() = default;
    ColorReduction(const ColorReduction&) = delete;
    ColorReduction& operator=(const ColorReduction&) = delete;

    std::vector<Rgb> palette;     // at least one entry
    bool exact = false;           // every pixel keeps its colour
    int32_t sourceColors = 0;     // distinct colours of the image (greys when grey)

    RowFormat format = RowFormat::Rgb;
    bool grey = false;
    bool dither = false;
    MappingRule rule = MappingRule::Exact;
    uint8_t byIndex[256] = {};    // Indexed source, no dithering: source index to palette index
    uint8_t byGrey[256] = {};     // luminance to palette index (GreyLevels; grey Exact)
    Rgb sourcePalette[256] = {};  // Indexed source: its colours, made grey when grey
    uint32_t lighter = 0;         // TwoColors: the colour that goes white
    ColorSet colorSet;            // Exact with an RGB source: ranks give the index; Nearest: the rank
    std::vector<uint8_t> nearestByRank;  // Nearest, RGB, no dithering: the entry of each colour by rank
    std::unique_ptr<NearestCache> cache;  // Nearest with dithering
    ErrorDiffusion diffusion;
    std::vector<uint8_t> values;  // dithering: channel values of one row
};

// Goes over the source's rows (one or two passes) and fills reduction.
// Returns RC_OK, or the failure code of the source's readRow. Throws
// std::bad_alloc when memory runs out. options must be valid.
int32_t PlanColorReduction(const RowSource& source, const ReductionOptions& options,
                           ColorReduction* reduction);

// Maps source row y (rows in order from 0, as readRow gave it) to palette
// indices, width of them.
void MapSourceRow(ColorReduction* reduction, int32_t y, const uint8_t* row, int32_t width,
                  uint8_t* indices);

// Whether rows may be mapped apart, in any order and on several threads
// (MapRowApart): all but dithering, which carries error from row to row.
bool MapsRowsApart(const ColorReduction& reduction);

// Maps a row as MapSourceRow does, where MapsRowsApart, touching nothing
// of the plan: a Nearest plan looks colours up through cache, one for
// each thread (made from the plan's palette), or null to search each time.
void MapRowApart(const ColorReduction& reduction, NearestCache* cache, const uint8_t* row, int32_t width,
                 uint8_t* indices);

// A whole image reduced at once, for tests and small images.
struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> palette;     // at most 2^depth entries, at least one
    std::vector<uint8_t> indices; // width * height, rows top first
    bool exact = false;           // every pixel kept its colour
    int32_t sourceColors = 0;     // distinct colours of the image
};

// Throws std::bad_alloc when memory runs out.
IndexedImage ReduceColors(const Image& image, const ReductionOptions& options);
inline IndexedImage ReduceColors(const Image& image, int32_t depth, bool dither)
{
    ReductionOptions options;
    options.depth = depth;
    options.dither = dither;
    return ReduceColors(image, options);
}

}  // namespace wpghost
