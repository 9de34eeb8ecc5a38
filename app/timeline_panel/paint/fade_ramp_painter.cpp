/*
 * Paints a fade as a translucent triangle above the ramp line, strokes the line over the
 * triangle's slanted edge, and leaves the painter's state as it found it.
 */
#include "timeline_panel/paint/fade_ramp_painter.h"

#include <QPainter>
#include <QPolygonF>

#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

void FadeRampPainter::paint(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF bottomLeft = box.bottomLeft();
    const QPointF topLeft = box.topLeft();
    const QPointF topRight = box.topRight();
    const QPointF bottomRight = box.bottomRight();
    // Both triangles share the box's top edge; the third corner is the ramp's low end, bottom left
    // for a fade in and bottom right for a fade out.
    const QPolygonF darkened =
        atStart_ ? QPolygonF{bottomLeft, topLeft, topRight} : QPolygonF{topLeft, topRight, bottomRight};
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 115));
    painter.drawPolygon(darkened);
    QColor line = selected_ ? QColor(timeline_colors::kPlayhead) : QColor(255, 255, 255, 128);
    painter.setPen(QPen(line, selected_ ? 1.8 : 1.2));
    if (atStart_) {
        painter.drawLine(bottomLeft, topRight);
    } else {
        painter.drawLine(topLeft, bottomRight);
    }
    painter.restore();
}

}  // namespace orvelle
