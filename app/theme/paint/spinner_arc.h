#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace orvelle::theme {

// The studio's busy mark: three quarters of a circle inside `area` with round ends, in `colour`,
// started at `angleDegrees` (turning the angle turns the mark).
void paintSpinnerArc(QPainter& painter, const QRectF& area, int angleDegrees, const QColor& colour,
                     double strokeWidth = 2);

}  // namespace orvelle::theme
