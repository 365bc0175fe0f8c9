/*
 * Turns contours into rows of 8-bit coverage and hands each row to a callback. Sweep does the work
 * for both entry points: it finds the shape's box, has AddEdge cut the contours into downward
 * edges inside its columns, then goes down the box in bands, where Accumulate adds the edges to
 * the cells and a running sum passed through Fold gives the coverage. FillContours blends these
 * rows into a canvas, CoverageOf copies them out. The row buffer is reused, so a callback must
 * finish with it before returning.
 */
#include "render/coverage_fill.h"

#include "common/portable_math.h"

#include <cmath>
#include <functional>

namespace {

// Bounds the cell buffer whatever the shape's height: a box of 100 rows takes three full bands and
// one of 4 rows, each going through the whole edge list.
constexpr int32_t BAND_ROWS = 32;

// An edge going down the page (y0 < y1), direction +1 when the contour went
// down along it, -1 when it went up; x within the box, relative to its left.
struct Edge {
    double x0, y0, x1, y1;
    float direction;
};

struct Box {
    int32_t left, top, right, bottom;  // pixels, right and bottom exclusive
};

void AddEdge(std::vector<Edge>* edges, RPoint p, RPoint q, double width)
{
    // A level edge sweeps no area, and leaving it out also keeps the slope below from dividing by
    // zero.
    if (p.y == q.y) {
        return;
    }
    float direction = 1.0f;
    if (p.y > q.y) {
        RPoint t = p;
        p = q;
        q = t;
        direction = -1.0f;
    }
    // Split where the edge leaves the box's columns; the parts outside are
    // pressed onto its side, where they still add their winding.
    double cuts[4] = {p.y, 0, 0, q.y};
    // At most two crossings join the two ends, so four cuts are enough. With width 10, an edge
    // from (-5, 0) to (15, 20) crosses at t = 0.25 and 0.75 and is cut at y = 0, 5, 15 and 20.
    int count = 1;
    const double bounds[2] = {0.0, width};
    if (p.x != q.x) {
        double ts[2];
        int n = 0;
        for (double b : bounds) {
            double t = (b - p.x) / (q.x - p.x);
            if (t > 0 && t < 1) {
                ts[n++] = t;
            }
        }
        // An edge running leftwards meets the right bound first, so its crossings come out in
        // reverse; the cuts must go down the page.
        if (n == 2 && ts[0] > ts[1]) {
            double t = ts[0];
            ts[0] = ts[1];
            ts[1] = t;
        }
        for (int i = 0; i < n; ++i) {
            cuts[count++] = p.y + ts[i] * (q.y - p.y);
        }
    }
    cuts[count++] = q.y;
    const double slope = (q.x - p.x) / (q.y - p.y);
    for (int i = 0; i + 1 < count; ++i) {
        const double ya = cuts[i], yb = cuts[i + 1];
        // Rounding can put a cut level with its neighbour; such a piece has no height and would
        // make Accumulate divide by zero.
        if (!(yb > ya)) {
            continue;
        }
        double xa = p.x + (ya - p.y) * slope;
        double xb = p.x + (yb - p.y) * slope;
        // The first and last pieces take the edge's own end points rather than values recomputed
        // from the slope, so edges that share a point still meet exactly.
        if (i == 0) {
            xa = p.x;
        }
        if (i + 2 == count) {
            xb = q.x;
        }
        // Parts outside the columns lie wholly on one side (the cuts saw to that).
        const double mid = 0.5 * (xa + xb);
        if (mid <= 0) {
            xa = xb = 0;
        } else if (mid >= width) {
            // Pieces on the right side land in the column at width, which the running sum in Sweep
            // does not reach, so they leave the coverage alone.
            xa = xb = width;
        } else {
            // A piece inside may still overshoot a side slightly, as its ends were rounded.
            xa = Min(Max(xa, 0.0), width);
            xb = Min(Max(xb, 0.0), width);
        }
        edges->push_back(Edge{xa, ya, xb, yb, direction});
    }
}

// Adds one edge's area to the band's cells (stride columns a row, rows
// top to top + rows), after font-rs's accumulation.
void Accumulate(const Edge& e, int32_t top, int32_t rows, int32_t stride, float* cells)
{
    const double bandTop = top, bandBottom = top + rows;
    // An edge that merely touches the band has no height in it.
    if (e.y1 <= bandTop || e.y0 >= bandBottom) {
        return;
    }
    const double dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
    double y0 = e.y0, x = e.x0;
    // Starts the edge at the band's top: one from (0, 30) with dxdy 0.5 enters the band at 32 with
    // x = 1.
    if (y0 < bandTop) {
        x += (bandTop - y0) * dxdy;
        y0 = bandTop;
    }
    const double y1 = Min(e.y1, bandBottom);
    const int32_t firstRow = static_cast<int32_t>(DetFloor(y0));
    const int32_t endRow = static_cast<int32_t>(DetCeil(y1));
    const double xMax = stride - 2;
    for (int32_t row = firstRow; row < endRow; ++row) {
        const double rowTop = Max(static_cast<double>(row), y0);
        const double rowBottom = Min(static_cast<double>(row + 1), y1);
        const double dy = rowBottom - rowTop;
        double xNext = x + dxdy * dy;
        // The last row's end is worked out from the edge itself, not from the steps added so far,
        // so rounding does not pile up over the rows.
        if (row + 1 >= endRow) {
            xNext = e.x0 + (y1 - e.y0) * dxdy;
            if (y1 == e.y1) {
                xNext = e.x1;
            }
        }
        // Rounding must not carry the column past the row. At xMax, which is the box's width,
        // line[ia + 1] is already the row's last cell.
        xNext = Min(Max(xNext, 0.0), xMax);
        // Whichever branch follows, the amounts added to the row total d, so every pixel further
        // right receives the edge's full winding from the running sum.
        const double d = dy * e.direction;
        float* line = cells + static_cast<size_t>(row - top) * static_cast<size_t>(stride);
        const double xa = Min(x, xNext), xb = Max(x, xNext);
        const double xaFloor = DetFloor(xa);
        const int32_t ia = static_cast<int32_t>(xaFloor);
        const double xbCeil = DetCeil(xb);
        const int32_t ib = static_cast<int32_t>(xbCeil);
        if (ib <= ia + 1) {
            // Within one column: the part right of the edge's middle.
            const double xm = 0.5 * (x + xNext) - xaFloor;
            // Going from x = 0.25 to 0.75 over a whole row, xm is 0.5 and both cells get 0.5: the
            // running sum is then 0.5 in the first pixel and 1 from the next on.
            line[ia] += static_cast<float>(d - d * xm);
            line[ia + 1] += static_cast<float>(d * xm);
        } else {
            // Across several columns the ends are triangles (a0 and am) and the columns between
            // gain s each. From x = 0.5 to 2.5 with d = 1, the cells get 0.0625, 0.4375, 0.4375
            // and 0.0625, so the running sum is 0.0625, 0.5, 0.9375 and 1.
            const double s = 1.0 / (xb - xa);
            const double xaFrac = xa - xaFloor;
            const double a0 = 0.5 * s * (1.0 - xaFrac) * (1.0 - xaFrac);
            const double xbFrac = xb - xbCeil + 1.0;
            const double am = 0.5 * s * xbFrac * xbFrac;
            line[ia] += static_cast<float>(d * a0);
            if (ib == ia + 2) {
                line[ia + 1] += static_cast<float>(d * (1.0 - a0 - am));
            } else {
                const double a1 = s * (1.5 - xaFrac);
                line[ia + 1] += static_cast<float>(d * (a1 - a0));
                for (int32_t i = ia + 2; i < ib - 1; ++i) {
                    line[i] += static_cast<float>(d * s);
                }
                const double a2 = a1 + (ib - ia - 3) * s;
                line[ib - 1] += static_cast<float>(d * (1.0 - a2 - am));
            }
            line[ib] += static_cast<float>(d * am);
        }
        x = xNext;
    }
}

// Taking the magnitude first makes a contour's direction irrelevant on its own. Under even-odd a
// sum of 1.5 folds to 0.5 and 2 to 0, while non-zero gives 1 for both. The final 0.5 rounds to
// nearest, so half coverage is 128, and small float residue left after a shape's right edge
// becomes 0.
uint8_t Fold(double sum, FillRule rule)
{
    double c = std::fabs(sum);
    if (rule == FillRule::EvenOdd) {
        c -= 2.0 * DetFloor(c * 0.5);
        if (c > 1.0) {
            c = 2.0 - c;
        }
    } else if (c > 1.0) {
        c = 1.0;
    }
    return static_cast<uint8_t>(c * 255.0 + 0.5);
}

// Calls visit(y, left, coverage of the box's row) for each row of the shape.
void Sweep(int32_t width, int32_t height, const Contours& contours, FillRule rule,
           const std::function<void(int32_t, int32_t, int32_t, const uint8_t*)>& visit)
{
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    size_t usable = 0;
    for (const Contour& c : contours) {
        // One bad point drops its whole contour. The loop that builds the edges repeats this test,
        // so that the box and the edges come from the same contours.
        bool finite = c.size() >= 3;
        for (const RPoint& p : c) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        }
        if (!finite) {
            continue;
        }
        ++usable;
        for (const RPoint& p : c) {
            minX = std::fmin(minX, p.x);
            maxX = std::fmax(maxX, p.x);
            minY = std::fmin(minY, p.y);
            maxY = std::fmax(maxY, p.y);
        }
    }
    if (usable == 0) {
        return;
    }
    // Everything left of the canvas still counts (its edges are pressed onto
    // the box's left side), so the box starts at the shape's left or at 0.
    Box box;
    // Clamping comes before the cast because a coordinate beyond the range of int32_t cannot be
    // converted. A shape from x = 2.3 to 7.1 on a canvas 5 wide gets columns 2 to 5, the right one
    // exclusive.
    box.left = static_cast<int32_t>(std::fmax(0.0, std::fmin(std::floor(minX), width)));
    box.right = static_cast<int32_t>(std::fmax(0.0, std::fmin(std::ceil(maxX), width)));
    box.top = static_cast<int32_t>(std::fmax(0.0, std::fmin(std::floor(minY), height)));
    box.bottom = static_cast<int32_t>(std::fmax(0.0, std::fmin(std::ceil(maxY), height)));
    if (box.left >= box.right || box.top >= box.bottom) {
        return;
    }
    const int32_t boxWidth = box.right - box.left;
    std::vector<Edge> edges;
    for (const Contour& c : contours) {
        bool finite = c.size() >= 3;
        for (const RPoint& p : c) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        }
        if (!finite) {
            continue;
        }
        for (size_t i = 0; i < c.size(); ++i) {
            const RPoint& p = c[i];
            // The index wraps, so an open contour is closed by an edge from its last point to its
            // first.
            const RPoint& q = c[(i + 1) % c.size()];
            AddEdge(&edges, RPoint{p.x - box.left, p.y}, RPoint{q.x - box.left, q.y}, boxWidth);
        }
    }
    // Two spare columns take what Accumulate writes for edges on the box's right side.
    const int32_t stride = boxWidth + 2;
    std::vector<float> cells(static_cast<size_t>(stride) * BAND_ROWS);
    std::vector<uint8_t> coverage(static_cast<size_t>(boxWidth));
    for (int32_t top = box.top; top < box.bottom; top += BAND_ROWS) {
        const int32_t rows = box.bottom - top < BAND_ROWS ? box.bottom - top : BAND_ROWS;
        // Accumulate only adds, so the last band's areas must be cleared first.
        std::fill(cells.begin(), cells.end(), 0.0f);
        for (const Edge& e : edges) {
            Accumulate(e, top, rows, stride, cells.data());
        }
        for (int32_t r = 0; r < rows; ++r) {
            const float* line = cells.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
            double sum = 0;
            bool any = false;
            for (int32_t i = 0; i < boxWidth; ++i) {
                sum += line[i];
                coverage[static_cast<size_t>(i)] = Fold(sum, rule);
                any = any || coverage[static_cast<size_t>(i)] != 0;
            }
            // Blank rows are not reported, so a callback cannot count on seeing each row of the
            // box.
            if (any) {
                visit(top + r, box.left, boxWidth, coverage.data());
            }
        }
    }
}

}  // namespace

void FillContours(Canvas* canvas, const Contours& contours, FillRule rule, const Paint& paint)
{
    // Lives outside the callback so that its storage is reused from run to run.
    std::vector<Rgba> shaded;
    Sweep(canvas->width, canvas->height, contours, rule,
          [&](int32_t y, int32_t left, int32_t count, const uint8_t* coverage) {
              uint8_t* row = canvas->rgb.data() + 3 * (static_cast<size_t>(y) * canvas->width + left);
              if (paint.shader == nullptr) {
                  for (int32_t i = 0; i < count; ++i) {
                      BlendPixel(row + 3 * i, paint.color, coverage[i]);
                  }
                  return;
              }
              // Shade only the runs that are covered.
              int32_t i = 0;
              while (i < count) {
                  if (coverage[i] == 0) {
                      ++i;
                      continue;
                  }
                  // With coverage 0 0 9 9 0 5, the shader is asked for columns 2 to 3 and then for
                  // 5 alone. Its output starts at the run, hence the k - i below.
                  int32_t end = i;
                  while (end < count && coverage[end] != 0) {
                      ++end;
                  }
                  shaded.resize(static_cast<size_t>(end - i));
                  paint.shader->Shade(left + i, y, end - i, shaded.data());
                  for (int32_t k = i; k < end; ++k) {
                      BlendPixel(row + 3 * k, shaded[static_cast<size_t>(k - i)], coverage[k]);
                  }
                  i = end;
              }
          });
}

void CoverageOf(int32_t width, int32_t height, const Contours& contours, FillRule rule,
                std::vector<uint8_t>* coverage)
{
    // The zeros have to be there beforehand: Sweep reports neither blank rows nor pixels outside
    // the box.
    coverage->assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    Sweep(width, height, contours, rule, [&](int32_t y, int32_t left, int32_t count, const uint8_t* row) {
        std::copy(row, row + count, coverage->data() + static_cast<size_t>(y) * width + left);
    });
}
