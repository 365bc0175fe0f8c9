// Sine and cosine of our own: the C runtimes of the two builds may round
// theirs differently, and the raster must be the same bytes on both.
#pragma once

constexpr double DET_PI = 3.14159265358979323846;

// Accurate to about 1e-15 for any finite angle (radians); 0 for others.
double DetSin(double radians);
double DetCos(double radians);
