// Building paths: an affine transform applied to every point as it is added,
// and the curves of the format (ellipses, arcs, rounded rectangles, splines)
// turned into cubic Beziers. Every segment counts against the picture's limit.
#pragma once

#include <cstdint>

#include "picture/picture.h"

// x' = a*x + c*y + e, y' = b*x + d*y + f, in double for composing.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// outer(inner(p)).
Affine Compose(const Affine& outer, const Affine& inner);
PicturePoint Apply(const Affine& m, double x, double y);
PictureMatrix ToPictureMatrix(const Affine& m);
Affine FromPictureMatrix(const PictureMatrix& m);

struct PathBuilder {
    PicturePath* path = nullptr;
    Affine transform;
    uint32_t* segmentBudget = nullptr;  // segments and subpaths still allowed; the build fails at 0
    bool failed = false;

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CubicTo(double x1, double y1, double x2, double y2, double x, double y);
    void Close();

    // An elliptical arc around (cx, cy) with radii rx, ry, its axes turned by
    // rotation degrees, from startDegrees through sweepDegrees (positive =
    // counter-clockwise in a y-up system). A new subpath starts at the arc's
    // first point when moveFirst, else a line leads to it. Quarter arcs or
    // less per cubic: the radial error stays below 0.03 % of the radius.
    void Arc(double cx, double cy, double rx, double ry, double rotationDegrees,
             double startDegrees, double sweepDegrees, bool moveFirst);
    // A whole ellipse as one closed subpath.
    void Ellipse(double cx, double cy, double rx, double ry, double rotationDegrees);
    // An axis-aligned rectangle between two corners, with quarter-ellipse
    // corners of radii rx, ry (0 for square corners), as one closed subpath.
    void RoundedRectangle(double x1, double y1, double x2, double y2, double rx, double ry);

private:
    bool Take();
    bool open = false;
};

// Bounds of a path's points, controls included; false when it has none.
bool PathBounds(const PicturePath& path, double* minX, double* minY, double* maxX, double* maxY);
