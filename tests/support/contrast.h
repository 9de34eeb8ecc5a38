#pragma once

#include <QColor>
#include <QImage>

namespace orvelle::testing {

// WCAG's contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& first, const QColor& second);

// The contrast of the few words in `area` with the surface they stand on: the surface is its
// commonest colour, the ink the colour furthest from it that at least `fewestPixels` pixels
// share (a short label has few solid pixels; anti-aliased edges are fewer still).
double inkContrast(const QImage& area, int fewestPixels);

}  // namespace orvelle::testing
