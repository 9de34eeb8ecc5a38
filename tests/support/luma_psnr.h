#pragma once

#include <QByteArray>

// How closely a projected picture's luma matches an independent reference, and whether it sits
// where the reference does.

namespace orvelle::testing {

// The luma PSNR in dB of `actual` moved by (dx, dy) pixels against `expected` (both `width` x
// `height` luma planes), over the part of the picture both cover away from an 8-pixel margin; 99
// for equal pictures.
double lumaPsnrAtShift(const QByteArray& actual, const QByteArray& expected, int width, int height, int dx, int dy);

}  // namespace orvelle::testing
