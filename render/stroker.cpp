#include "render/stroker.h"

#include <cmath>

#include "common/portable_math.h"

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

void ReverseContour(Contour* c)
{
    if (c->empty()) {
        return;
    }
    for (size_t i = 0, j = c->size() - 1; i < j; ++i, --j) {
        RPoint t = (*c)[i];
        (*c)[i] = (*c)[j];
        (*c)[j] = t;
    }
}

// Every piece goes in wound the same way, so that overlaps add up and
// never cancel.
void AddPiece(Contour piece, Contours* out)
{
    if (SignedArea2(piece) < 0) {
        ReverseContour(&piece);
    }
    out->push_back(std::move(piece));
}

// The points of an arc of radius r around c from direction u (a unit
// vector) through the angle whose cosine is cosine (0 to pi), turning
// clockwise on the page when turn is 1, anticlockwise when -1; without its
// two ends. The step is the angle halved until the chords keep within
// tolerance: half-angle formulas need only sqrt.
void AddArc(RPoint c, double r, Dir u, double cosine, double turn, double tolerance, Contour* out)
{
    double cs = std::fmax(-1.0, std::fmin(1.0, cosine));
    double sn = std::sqrt(std::fmax(0.0, 1.0 - cs * cs));
    int steps = 1;
    while (steps < 256) {
        const double half = std::sqrt((1.0 + cs) / 2.0);  // cos of half the step
        if (r * (1.0 - half) <= tolerance) {
            break;
        }
        sn = std::sqrt(std::fmax(0.0, (1.0 - cs) / 2.0));
        cs = half;
        steps *= 2;
    }
    sn *= turn;
    double x = u.x, y = u.y;
    for (int i = 1; i < steps; ++i) {
        const double nx = x * cs - y * sn;
        const double ny = x * sn + y * cs;
        x = nx;
        y = ny;
        out->push_back(RPoint{c.x + r * x, c.y + r * y});
    }
}

// The cap at the end p of a side, leaving it along outward: from the point
// at normal n to the point at -n.
void AddCap(RPoint p, Dir outward, const StrokeStyle& style, Contour* out)
{
    const double half = style.width / 2;
    const Dir n{-outward.y, outward.x};
    if (style.cap == StrokeCap::Round) {
        out->push_back(Offset(p, n, half));
        AddArc(p, half, n, -1.0, -1.0, style.tolerance, out);
        out->push_back(Offset(p, n, -half));
    } else if (style.cap == StrokeCap::Square) {
        const RPoint tip = Offset(p, outward, half);
        out->push_back(Offset(p, n, half));
        out->push_back(Offset(tip, n, half));
        out->push_back(Offset(tip, n, -half));
        out->push_back(Offset(p, n, -half));
    } else {
        out->push_back(Offset(p, n, half));
        out->push_back(Offset(p, n, -half));
    }
}

// One side (side 1: the normals' side, -1: the other) of the corner v where
// the path turns from direction in to direction next.
void AddJoin(RPoint v, Dir in, Dir next, double side, const StrokeStyle& style, Contour* out)
{
    const double half = style.width / 2;
    const double cross = in.x * next.y - in.y * next.x;
    const double dot = in.x * next.x + in.y * next.y;
    const Dir n0{-in.y, in.x}, n1{-next.y, next.x};
    const RPoint a = Offset(v, n0, side * half);
    const RPoint b = Offset(v, n1, side * half);
    if (std::fabs(cross) < 1e-12 && dot > 0) {
        out->push_back(a);  // straight on
        return;
    }
    // The outer side is the one the path turns away from; on the inner one
    // the two offsets meet through the corner itself.
    const double outer = cross > 0 ? -1.0 : 1.0;
    if (side != outer) {
        out->push_back(a);
        out->push_back(v);
        out->push_back(b);
        return;
    }
    out->push_back(a);
    if (style.join == StrokeJoin::Round) {
        // From side * n0 to side * n1 the short way; a full reversal goes
        // round through the direction it came in.
        const double turn = cross != 0 ? (cross > 0 ? 1.0 : -1.0) : -side;
        AddArc(v, half, Dir{side * n0.x, side * n0.y}, dot, turn, style.tolerance, out);
    } else if (style.join == StrokeJoin::Miter && 1 + dot > 1e-12) {
        // The miter's length over the width is 1 / sin(theta / 2), theta the
        // angle between the segments at the corner: cos theta = -dot, so
        // sin(theta / 2) = sqrt((1 + dot) / 2).
        const double ratio = 1.0 / std::sqrt((1.0 + dot) / 2.0);
        if (ratio <= MITER_LIMIT) {
            const double k = side * half / (1.0 + dot);
            out->push_back(RPoint{v.x + (n0.x + n1.x) * k, v.y + (n0.y + n1.y) * k});
        }
    }
    out->push_back(b);
}

// One dash or whole subpath, without repeated points: its outline, one
// contour for an open one (a side out, the end cap, the other side back, the
// start cap), two for a closed one (each side a loop, the second reversed).
void StrokeOne(const std::vector<RPoint>& pts, bool closed, Dir hint, const StrokeStyle& style, Contours* out)
{
    const double half = style.width / 2;
    const size_t n = pts.size();
    if (n == 0) {
        return;
    }
    if (n == 1) {
        // A zero-length subpath shows only its caps.
        if (!closed && style.cap == StrokeCap::Round) {
            AddDisc(pts[0], half, style.tolerance, out);
        } else if (!closed && style.cap == StrokeCap::Square) {
            const Dir d = hint, nrm{-hint.y, hint.x};
            const RPoint back = Offset(pts[0], d, -half), front = Offset(pts[0], d, half);
            AddPiece(Contour{Offset(back, nrm, half), Offset(front, nrm, half), Offset(front, nrm, -half),
                             Offset(back, nrm, -half)},
                     out);
        }
        return;
    }
    std::vector<Dir> dirs;
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        dirs.push_back(Direction(pts[i], pts[(i + 1) % n]));
    }
    if (closed) {
        // The first side's loop forward, the other's backward: the two wind
        // in opposite senses, so the ring between them is inked and what it
        // encloses is not. Then the pair is given the common orientation.
        Contour loops[2];
        for (int k = 0; k < 2; ++k) {
            const double side = k == 0 ? 1.0 : -1.0;
            for (size_t i = 0; i < n; ++i) {
                AddJoin(pts[i], dirs[(i + n - 1) % n], dirs[i], side, style, &loops[k]);
            }
        }
        ReverseContour(&loops[1]);
        if (SignedArea2(loops[0]) + SignedArea2(loops[1]) < 0) {
            ReverseContour(&loops[0]);
            ReverseContour(&loops[1]);
        }
        out->push_back(std::move(loops[0]));
        out->push_back(std::move(loops[1]));
        return;
    }
    Contour outline;
    const Dir first = dirs.front(), last = dirs.back();
    outline.push_back(Offset(pts[0], Dir{-first.y, first.x}, half));
    for (size_t i = 1; i + 1 < n; ++i) {
        AddJoin(pts[i], dirs[i - 1], dirs[i], 1.0, style, &outline);
    }
    AddCap(pts[n - 1], last, style, &outline);
    Contour back;
    for (size_t i = 1; i + 1 < n; ++i) {
        AddJoin(pts[i], dirs[i - 1], dirs[i], -1.0, style, &back);
    }
    for (size_t i = back.size(); i > 0; --i) {
        outline.push_back(back[i - 1]);
    }
    AddCap(pts[0], Dir{-first.x, -first.y}, style, &outline);
    AddPiece(std::move(outline), out);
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
