// Pictures built in code for the renderers' tests: each shows one kind of
// thing a WPG picture holds (shapes, strokes, gradients, bitmaps, text).
#pragma once

#include <string>
#include <vector>

#include "picture/picture.h"

struct SamplePicture {
    std::string name;
    Picture picture;
};

// A page of width x height units at 1200 a inch.
Picture EmptyPicture(float width, float height);

PictureSubpath Polygon(const std::vector<PicturePoint>& points, bool closed = true);

// An ellipse as four cubics (the usual 0.5523 handle length).
PictureSubpath Ellipse(float cx, float cy, float rx, float ry);

PicturePath Filled(PictureSubpath sub, PictureColor color);
PicturePath Stroked(PictureSubpath sub, PictureColor color, float width);

void AddPath(Picture* picture, PicturePath path);
void AddBitmap(Picture* picture, PictureBitmap bitmap);
void AddText(Picture* picture, PictureText text);

// A width x height RGB bitmap of coloured squares 4 pixels across.
PictureBitmap Checkers(uint32_t width, uint32_t height);

// The pictures the raster is compared on with rsvg-convert (no text: our
// raster draws its own stroke font, rsvg a real one).
std::vector<SamplePicture> ComparisonPictures();
