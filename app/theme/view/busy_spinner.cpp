/*
 * Turns an arc by a timer that advances the angle and asks for a repaint; the show and hide events
 * start and stop that timer, so the angle carries on from where it stood.
 */
#include "theme/view/busy_spinner.h"

#include <QPainter>

#include <algorithm>

#include "theme/paint/spinner_arc.h"

namespace orvelle {

BusySpinner::BusySpinner(int diameter, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Working"));
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The angle stays within 0 to 330: twelve steps of 50 ms make a turn in about 600 ms.
        angle_ = (angle_ + kStepDegrees) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The stroke grows with the size but is at least 2: a diameter of 48 gives 4, and 24 or less
    // gives 2.
    theme::paintSpinnerArc(painter, QRectF(rect()), angle_, colour_, std::max(2.0, width() / 12.0));
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace orvelle
