/*
 * Paints a checkable round colour button: a filled disc and, while checked, a ring around it and a
 * check on it.
 */
#include "editors/view/stopwatch_accent_swatch.h"

#include <QPainter>
#include <QPainterPath>

namespace orvelle {

StopwatchAccentSwatch::StopwatchAccentSwatch(uint32_t argb, const QString& name, QWidget* parent)
    : QAbstractButton(parent), argb_(argb) {
    setCheckable(true);
    // Siblings don't uncheck one another; the owner sets the check of each swatch.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setToolTip(name);
    setAccessibleName(name);
    setFixedSize(kSize, kSize);
}

void StopwatchAccentSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The disc's radius is 30 / 2 - 3 = 12. The ring at radius 14 with a 1.5 px pen reaches 14.75,
    // which still fits the 15 px half-size.
    const double radius = kSize / 2.0 - 3.0;
    painter.setPen(Qt::NoPen);
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop.
    painter.setBrush(QColor::fromRgba(argb_));
    painter.drawEllipse(centre, radius, radius);
    if (isChecked()) {
        // The check-circle: a dark check cut into the disc, and a ring around it.
        painter.setPen(QPen(QColor::fromRgba(argb_), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius + 2.0, radius + 2.0);
        QPainterPath check;
        check.moveTo(centre + QPointF(-5.5, 0.5));
        check.lineTo(centre + QPointF(-1.5, 4.5));
        check.lineTo(centre + QPointF(5.5, -3.5));
        QPen checkPen(QColor(0xFF0B1220), 2.4);
        checkPen.setCapStyle(Qt::RoundCap);
        checkPen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(checkPen);
        painter.drawPath(check);
    }
}

}  // namespace orvelle
