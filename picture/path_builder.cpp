/*
 * Builds picture paths out of moves, lines, cubics and arcs, and holds the affine helpers that
 * place them. PathBuilder's curved shapes come down to MoveTo, LineTo and CubicTo, which map
 * points through transform and charge segmentBudget by way of Take. Once the budget runs out,
 * failed stays set and later calls add nothing.
 */
#include "picture/path_builder.h"

#include <algorithm>
#include <cmath>

#include "common/portable_math.h"

namespace {

double Radians(double degrees) { return degrees * DET_PI / 180.0; }

}  // namespace

// The result applies i first, then o. With o moving x by 10 and i doubling, x = 1 goes to 12; the
// other way round it would go to 22.
Affine Compose(const Affine& o, const Affine& i)
{
    Affine r;
    r.a = o.a * i.a + o.c * i.b;
    r.b = o.b * i.a + o.d * i.b;
    r.c = o.a * i.c + o.c * i.d;
    r.d = o.b * i.c + o.d * i.d;
    r.e = o.a * i.e + o.c * i.f + o.e;
    r.f = o.b * i.e + o.d * i.f + o.f;
    return r;
}

PicturePoint Apply(const Affine& m, double x, double y)
{
    PicturePoint p;
    p.x = static_cast<float>(m.a * x + m.c * y + m.e);
    p.y = static_cast<float>(m.b * x + m.d * y + m.f);
    return p;
}

PictureMatrix ToPictureMatrix(const Affine& m)
{
    PictureMatrix r;
    r.a = static_cast<float>(m.a);
    r.b = static_cast<float>(m.b);
    r.c = static_cast<float>(m.c);
    r.d = static_cast<float>(m.d);
    r.e = static_cast<float>(m.e);
    r.f = static_cast<float>(m.f);
    return r;
}

Affine FromPictureMatrix(const PictureMatrix& m)
{
    return Affine{m.a, m.b, m.c, m.d, m.e, m.f};
}

// Charges one unit for a move, line or cubic. The budget is reached through a pointer, so builders
// given the same one share it.
bool PathBuilder::Take()
{
    if (failed || *segmentBudget == 0) {
        failed = true;
        return false;
    }
    --*segmentBudget;
    return true;
}

void PathBuilder::MoveTo(double x, double y)
{
    if (!Take()) {
        return;
    }
    PictureSubpath subpath;
    subpath.start = Apply(transform, x, y);
    path->subpaths.push_back(std::move(subpath));
    open = true;
}

void PathBuilder::LineTo(double x, double y)
{
    // With no open subpath the point becomes a start, so a run of LineTo calls needs no MoveTo.
    if (!open) {
        MoveTo(x, y);
        return;
    }
    if (!Take()) {
        return;
    }
    PictureSegment segment;
    segment.kind = SEGMENT_LINE;
    segment.end = Apply(transform, x, y);
    path->subpaths.back().segments.push_back(segment);
}

void PathBuilder::CubicTo(double x1, double y1, double x2, double y2, double x, double y)
{
    // The first control point then serves as the start, at the cost of two units. If MoveTo fails,
    // Take fails too, so back() is not reached on an empty list.
    if (!open) {
        MoveTo(x1, y1);
    }
    if (!Take()) {
        return;
    }
    PictureSegment segment;
    segment.kind = SEGMENT_CUBIC;
    segment.control1 = Apply(transform, x1, y1);
    segment.control2 = Apply(transform, x2, y2);
    segment.end = Apply(transform, x, y);
    path->subpaths.back().segments.push_back(segment);
}

void PathBuilder::Close()
{
    if (open && !failed) {
        path->subpaths.back().closed = true;
    }
    open = false;
}

void PathBuilder::Arc(double cx, double cy, double rx, double ry, double rotationDegrees,
                      double startDegrees, double sweepDegrees, bool moveFirst)
{
    double rotation = Radians(rotationDegrees);
    double cosR = DetCos(rotation);
    double sinR = DetSin(rotation);
    auto point = [&](double angle, double* x, double* y) {
        double ex = rx * DetCos(angle);
        double ey = ry * DetSin(angle);
        *x = cx + ex * cosR - ey * sinR;
        *y = cy + ex * sinR + ey * cosR;
    };
    // The derivative of the point above, for the control points.
    auto tangent = [&](double angle, double* x, double* y) {
        double ex = -rx * DetSin(angle);
        double ey = ry * DetCos(angle);
        *x = ex * cosR - ey * sinR;
        *y = ex * sinR + ey * cosR;
    };
    // Pieces span about 90 degrees at most: a sweep of 100 gives two of 50. The 1e-9 keeps a
    // rounding error just above a whole number from adding a piece.
    int pieces = static_cast<int>(std::ceil(std::fabs(sweepDegrees) / 90.0 - 1e-9));
    pieces = std::max(pieces, 1);
    double step = Radians(sweepDegrees) / pieces;
    // Length of the control arms relative to the tangent, about 0.5523 for a quarter turn; a
    // negative sweep makes it negative, so the arms still point along the motion.
    double k = 4.0 / 3.0 * DetTan(step / 4.0);
    double angle = Radians(startDegrees);
    double x0;
    double y0;
    point(angle, &x0, &y0);
    if (moveFirst || !open) {
        MoveTo(x0, y0);
    } else {
        LineTo(x0, y0);
    }
    for (int i = 0; i < pieces && !failed; ++i) {
        double next = angle + step;
        double tx0, ty0, tx1, ty1, x1, y1;
        tangent(angle, &tx0, &ty0);
        tangent(next, &tx1, &ty1);
        point(next, &x1, &y1);
        CubicTo(x0 + k * tx0, y0 + k * ty0, x1 - k * tx1, y1 - k * ty1, x1, y1);
        angle = next;
        x0 = x1;
        y0 = y1;
    }
}

void PathBuilder::Ellipse(double cx, double cy, double rx, double ry, double rotationDegrees)
{
    Arc(cx, cy, rx, ry, rotationDegrees, 0, 360, true);
    Close();
}

void PathBuilder::RoundedRectangle(double x1, double y1, double x2, double y2, double rx, double ry)
{
    double left = std::min(x1, x2);
    double right = std::max(x1, x2);
    double bottom = std::min(y1, y2);
    double top = std::max(y1, y2);
    // Half a side is the limit, so that opposite arcs meet without crossing: a 10 by 4 box with
    // radii 3 and 3 uses 3 and 2.
    rx = std::min(std::fabs(rx), (right - left) / 2);
    ry = std::min(std::fabs(ry), (top - bottom) / 2);
    if (rx <= 0 || ry <= 0) {
        MoveTo(left, bottom);
        LineTo(right, bottom);
        LineTo(right, top);
        LineTo(left, top);
        Close();
        return;
    }
    // Counter-clockwise from the bottom edge, a quarter arc at each corner.
    Arc(right - rx, bottom + ry, rx, ry, 0, 270, 90, true);
    // Passing false makes Arc join on with LineTo, which draws the straight side; Close draws the
    // bottom one.
    Arc(right - rx, top - ry, rx, ry, 0, 0, 90, false);
    Arc(left + rx, top - ry, rx, ry, 0, 90, 90, false);
    Arc(left + rx, bottom + ry, rx, ry, 0, 180, 90, false);
    Close();
}

// Takes in control points, so the box encloses the curves but may be larger than they are. An
// empty path gives false and leaves the outputs unset.
bool PathBounds(const PicturePath& path, double* minX, double* minY, double* maxX, double* maxY)
{
    bool any = false;
    auto add = [&](const PicturePoint& p) {
        if (!any) {
            *minX = *maxX = p.x;
            *minY = *maxY = p.y;
            any = true;
            return;
        }
        *minX = std::min<double>(*minX, p.x);
        *maxX = std::max<double>(*maxX, p.x);
        *minY = std::min<double>(*minY, p.y);
        *maxY = std::max<double>(*maxY, p.y);
    };
    for (const PictureSubpath& subpath : path.subpaths) {
        add(subpath.start);
        for (const PictureSegment& segment : subpath.segments) {
            if (segment.kind == SEGMENT_CUBIC) {
                add(segment.control1);
                add(segment.control2);
            }
            add(segment.end);
        }
    }
    return any;
}
