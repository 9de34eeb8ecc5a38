#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>

namespace orvelle::testing {

// How far apart two colours are: the sum of their channels' differences, 0 to 765.
int colourDistance(const QColor& first, const QColor& second);

// The commonest colour of `region` (the part inside the picture): the surface its parts stand
// on. Alpha is left out.
QRgb commonestColour(const QImage& shot, const QRect& region);

// The first row of `region` holding a pixel more than `distance` from the region's commonest
// colour; -1 when none.
int firstInkRow(const QImage& shot, const QRect& region, int distance = 200);

// The box around every pixel of `region` (the part inside the picture) that `counts`; an empty
// rectangle when none does.
QRect boundsWhere(const QImage& shot, const QRect& region, const std::function<bool(const QColor&)>& counts);

}  // namespace orvelle::testing
