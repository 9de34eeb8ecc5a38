#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>

namespace orvelle {

// Draws `image` unscaled with its top-left at device pixel `topLeft`, whatever the painter's
// transform, through the raster engine's own blend. Smooth pixmap transformation is turned off
// for it: at whole device pixels it changes no pixel, but while it is on the raster engine sends
// even an untransformed image through its generic fetch and store and its fill threads, several
// times its plain blend on one painting core. The painter's clip, opacity and composition apply.
void drawImageAtDevicePixel(QPainter& painter, const QPoint& topLeft, const QImage& image);

}  // namespace orvelle
