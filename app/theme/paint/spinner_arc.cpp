/*
 * Strokes a round-ended arc, leaving the painter's state as it was.
 */
#include "theme/paint/spinner_arc.h"

#include <QPen>

namespace orvelle::theme {

void paintSpinnerArc(QPainter& painter, const QRectF& area, int angleDegrees, const QColor& colour,
                     double strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The stroke stays inside the area.
    const double inset = strokeWidth / 2;
    // Angles are in sixteenths of a degree, counter-clockwise; negating the start makes a growing
    // angle turn clockwise: 30 gives -480.
    painter.drawArc(area.adjusted(inset, inset, -inset, -inset), -angleDegrees * 16, 270 * 16);
    painter.restore();
}

}  // namespace orvelle::theme
