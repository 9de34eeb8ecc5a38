/*
 * Draws two horizontal lines at equal distances above and below a centre set by the height, inset
 * at both sides.
 */
#include "audio/paint/teleprompter_focus_painter.h"

#include <QPainter>
#include <QPen>

#include "canvas/paint/canvas.h"

namespace orvelle {

void TeleprompterFocusPainter::paint(Canvas& canvas, const QSizeF& size) const {
    // For a height of 500 the centre is 200, and the lines lie at 182 and 218.
    const double centre = 0.4 * size.height();
    QPainter& painter = canvas.painter();
    canvas.save();
    painter.setPen(QPen(QColor::fromRgba(kLineColor), 1.0));
    painter.drawLine(QPointF(kInset, centre - kHalfBand), QPointF(size.width() - kInset, centre - kHalfBand));
    painter.drawLine(QPointF(kInset, centre + kHalfBand), QPointF(size.width() - kInset, centre + kHalfBand));
    canvas.restore();
}

bool TeleprompterFocusPainter::shouldRepaint(const CanvasPainter&) const {
    return false;
}

}  // namespace orvelle
