/*
 * Turns left-button drags on a fixed-height strip into relative height changes and a double click
 * into a reset request; it holds no height itself, as the shell clamps and applies what the
 * signals ask for.
 */
#include "shell/view/timeline_divider.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme/paint/studio_theme.h"

namespace orvelle {

TimelineDivider::TimelineDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timeline-resize-handle"));
    setFixedHeight(kHeight);
    setCursor(Qt::SizeVerCursor);
}

void TimelineDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(theme::kPageBackground));
    const QRectF grip((width() - 56) / 2.0, (height() - 3) / 2.0, 56, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(theme::kDivider));
    painter.drawRoundedRect(grip, 1.5, 1.5);
}

void TimelineDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        lastGlobalY_ = event->globalPosition().y();
    }
}

void TimelineDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    // Global, because the strip itself moves as the timeline resizes, which would shift a local y
    // under a still pointer. Going from 500 down to 510 emits 10, which the shell subtracts from
    // the timeline's height.
    const double y = event->globalPosition().y();
    const double delta = y - lastGlobalY_;
    lastGlobalY_ = y;
    if (delta != 0) {
        emit dragged(delta);
    }
}

void TimelineDivider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

// The second press arrives here instead of in mousePressEvent, so dragging_ stays false and moving
// before the release emits no drag.
void TimelineDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleTapped();
    }
}

}  // namespace orvelle
