#include "render/stroker.h"

#include <cmath>

#include "render/det_math.h"

namespace {

struct Dir {
    double x, y;
};

Dir Direction(RPoint from, RPoint to)
{
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    return Dir{dx / length, dy / length};
}

double Distance(RPoint p, RPoint q)
{
    const double dx = q.x - p.x, dy = q.y - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

RPoint Offset(RPoint p, Dir n, double by)
{
    return RPoint{p.x + n.x * by, p.y + n.y * by};
}

// Every piece goes in wound the same way, so that overlaps add up.
void AddPiece(Contour piece, Contours* out)
{
    if (SignedArea2(piece) < 0) {
        for (size_t i = 0, j = piece.size() - 1; i < j; ++i, --j) {
            RPoint t = piece[i];
            piece[i] = piece[j];
            piece[j] = t;
        }
    }
    out->push_back(std::move(piece));
}

void AddCap(RPoint p, Dir outward, const StrokeStyle& style, Contours* out)
{
    const double half = style.width / 2;
    if (style.cap == StrokeCap::Round) {
        AddDisc(p, half, style.tolerance, out);
    } else if (style.cap == StrokeCap::Square) {
        const Dir n{-outward.y, outward.x};
        const RPoint tip = Offset(p, Dir{outward.x, outward.y}, half);
        AddPiece(Contour{Offset(p, n, half), Offset(tip, n, half), Offset(tip, n, -half), Offset(p, n, -half)}, out);
    }
}

void AddJoin(RPoint v, Dir in, Dir outDir, const StrokeStyle& style, Contours* out)
{
    const double half = style.width / 2;
    const double cross = in.x * outDir.y - in.y * outDir.x;
    const double dot = in.x * outDir.x + in.y * outDir.y;
    if (std::fabs(cross) < 1e-12 && dot > 0) {
        return;  // straight on: the segments already meet
    }
    if (style.join == StrokeJoin::Round) {
        AddDisc(v, half, style.tolerance, out);
        return;
    }
    // The outer side is the one the path turns away from.
    const double side = cross > 0 ? -1.0 : 1.0;
    const Dir n0{-in.y, in.x}, n1{-outDir.y, outDir.x};
    const RPoint a = Offset(v, n0, side * half);
    const RPoint b = Offset(v, n1, side * half);
    if (style.join == StrokeJoin::Miter && 1 + dot > 1e-12) {
        // The miter's length over the width is 1 / sin(theta / 2), theta the
        // angle between the segments: sin(theta / 2) = sqrt((1 + cos theta) / 2)
        // with cos theta = -dot.
        const double ratio = 1.0 / std::sqrt((1.0 - dot) / 2.0);
        if (ratio <= MITER_LIMIT) {
            const double k = side * half / (1.0 + dot);
            const RPoint tip{v.x + (n0.x + n1.x) * k, v.y + (n0.y + n1.y) * k};
            AddPiece(Contour{v, a, tip, b}, out);
            return;
        }
    }
    AddPiece(Contour{v, a, b}, out);
}

// One dash or whole subpath, without repeated points.
void StrokeOne(const std::vector<RPoint>& pts, bool closed, Dir hint, const StrokeStyle& style, Contours* out)
{
    const double half = style.width / 2;
    const size_t n = pts.size();
    if (n == 0) {
        return;
    }
    if (n == 1) {
        // A zero-length subpath shows only its caps.
        if (!closed) {
            AddCap(pts[0], hint, style, out);
            AddCap(pts[0], Dir{-hint.x, -hint.y}, style, out);
        }
        return;
    }
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const RPoint p = pts[i], q = pts[(i + 1) % n];
        const Dir d = Direction(p, q);
        const Dir normal{-d.y, d.x};
        AddPiece(Contour{Offset(p, normal, half), Offset(q, normal, half), Offset(q, normal, -half),
                         Offset(p, normal, -half)},
                 out);
    }
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const RPoint prev = pts[(i + n - 1) % n], v = pts[i], next = pts[(i + 1) % n];
        AddJoin(v, Direction(prev, v), Direction(v, next), style, out);
    }
    if (!closed) {
        AddCap(pts[0], Direction(pts[1], pts[0]), style, out);
        AddCap(pts[n - 1], Direction(pts[n - 2], pts[n - 1]), style, out);
    }
}

// The points without repeats (and, closed, without a last point equal to the first).
std::vector<RPoint> Distinct(const Polyline& line)
{
    std::vector<RPoint> pts;
    for (const RPoint& p : line.points) {
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) {
            pts.push_back(p);
        }
    }
    if (line.closed && pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) {
        pts.pop_back();
    }
    return pts;
}

bool UsableDashes(const std::vector<double>& dashes, double* period)
{
    double sum = 0;
    for (double d : dashes) {
        if (!std::isfinite(d) || d < 0) {
            return false;
        }
        sum += d;
    }
    *period = dashes.size() % 2 == 1 ? 2 * sum : sum;
    return !dashes.empty() && sum > 0 && std::isfinite(sum);
}

double TotalLength(const std::vector<RPoint>& pts, bool closed)
{
    double total = 0;
    const size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        total += Distance(pts[i], pts[i + 1]);
    }
    if (closed && n > 1) {
        total += Distance(pts[n - 1], pts[0]);
    }
    return total;
}

// Cuts the subpath into its dashes, the pattern starting afresh at its start.
void StrokeDashed(const std::vector<RPoint>& pts, bool closed, const std::vector<double>& pattern,
                  const StrokeStyle& style, Contours* out)
{
    std::vector<RPoint> walk = pts;
    if (closed && pts.size() > 1) {
        walk.push_back(pts[0]);
    }
    size_t index = 0;            // entry of the pattern in force
    double left = pattern[0];    // of that entry
    bool on = true;
    std::vector<RPoint> dash;
    Dir lastDir{1, 0};
    if (on) {
        dash.push_back(walk[0]);
    }
    for (size_t i = 0; i + 1 < walk.size(); ++i) {
        const RPoint p = walk[i], q = walk[i + 1];
        const double length = Distance(p, q);
        const Dir d = Direction(p, q);
        lastDir = d;
        double done = 0;
        while (length - done > left) {
            done += left;
            const RPoint cut{p.x + d.x * done, p.y + d.y * done};
            if (on) {
                dash.push_back(cut);
                StrokeOne(Distinct(Polyline{dash, false}), false, d, style, out);
                dash.clear();
            } else {
                dash.push_back(cut);
            }
            on = !on;
            index = (index + 1) % pattern.size();
            left = pattern[index];
        }
        left -= length - done;
        if (on) {
            dash.push_back(q);
        }
    }
    if (on && !dash.empty()) {
        StrokeOne(Distinct(Polyline{dash, false}), false, lastDir, style, out);
    }
}

}  // namespace

void AddDisc(RPoint centre, double radius, double tolerance, Contours* out)
{
    if (!(radius > 0)) {
        return;
    }
    // A chord of angle a strays r(1 - cos(a/2)) ~ r a^2 / 8 from the arc.
    double steps = std::ceil(2 * DET_PI / std::sqrt(8 * tolerance / radius));
    steps = std::fmin(std::fmax(steps, 8.0), 256.0);
    const int n = static_cast<int>(steps);
    Contour disc;
    disc.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * DET_PI * i / n;
        disc.push_back(RPoint{centre.x + radius * DetCos(a), centre.y + radius * DetSin(a)});
    }
    AddPiece(std::move(disc), out);
}

void StrokePolylines(const std::vector<Polyline>& lines, const StrokeStyle& style, Contours* out)
{
    if (!(style.width > 0) || !std::isfinite(style.width)) {
        return;
    }
    double period = 0;
    std::vector<double> pattern = style.dashes;
    bool dashed = UsableDashes(pattern, &period);
    if (dashed && pattern.size() % 2 == 1) {
        const size_t n = pattern.size();
        for (size_t i = 0; i < n; ++i) {
            pattern.push_back(pattern[i]);
        }
    }
    for (const Polyline& line : lines) {
        const std::vector<RPoint> pts = Distinct(line);
        if (pts.empty()) {
            continue;
        }
        bool finite = true;
        for (const RPoint& p : pts) {
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        }
        if (!finite) {
            continue;
        }
        const double length = TotalLength(pts, line.closed);
        if (dashed && pts.size() > 1 && length / period * pattern.size() <= MAX_DASHES) {
            StrokeDashed(pts, line.closed, pattern, style, out);
        } else {
            StrokeOne(pts, line.closed && pts.size() > 2, Dir{1, 0}, style, out);
        }
    }
}
