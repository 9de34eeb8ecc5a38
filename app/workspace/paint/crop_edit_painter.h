#pragma once

#include <QRectF>

#include "workspace/model/crop_edit_geometry.h"

class QPainter;

namespace orvelle {

// The crop frame over the preview box: everything outside the display rect dimmed, a white
// border and a rule-of-thirds grid inside it, and the eight handles.
class CropEditPainter {
public:
    static constexpr double kDimAlpha = 0.6;
    static constexpr double kOuterRadius = 12.0;

    // The handle's point on the display rect: a corner or the middle of an edge.
    static QPointF handlePoint(CropResizeHandle handle, const QRectF& display);
    // The handle's hit target centred on its point: 24 x 24 at corners, 42 x 22 on the top and
    // bottom edges, 22 x 42 on the left and right.
    static QRectF handleHitRect(CropResizeHandle handle, const QRectF& display);

    // Paints over `box` (the whole preview box) with the frame on `display`.
    static void paint(QPainter& painter, const QRectF& box, const QRectF& display);
};

}  // namespace orvelle
