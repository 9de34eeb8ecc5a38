#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>

namespace orvelle {

// Lays `source` over the image the painter draws on, its top-left at device pixel `topLeft`,
// source-over on premultiplied pixels by our own loop: the same bytes as Qt's blend, without its
// generic fetch and store for RGBA8888 or its fill threads (it hands the rows of any large image to
// its pool, which on one painting core costs several times the blend). Only where nothing else Qt
// would do applies: a raster image of the source's premultiplied format and device pixel ratio 1,
// no clip, plain source-over, full opacity. False otherwise, and the caller draws through Qt.
bool blendImageOverImage(QPainter& painter, const QPoint& topLeft, const QImage& source);

}  // namespace orvelle
