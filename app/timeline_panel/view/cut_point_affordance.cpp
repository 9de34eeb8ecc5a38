/*
 * Shows a round plus button whose visibility is one opacity value driven by one animation. Pointer
 * enter and leave choose the end value, each animation step stores the new opacity and asks for a
 * repaint, and painting uses whatever is stored. A left click is reported on the press, not on the
 * release.
 */
#include "timeline_panel/view/cut_point_affordance.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

CutPointAffordance::CutPointAffordance(QWidget* parent) : QWidget(parent), fade_(new QVariantAnimation(this)) {
    setFixedSize(kSizePx, kSizePx);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
}

void CutPointAffordance::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    // A running animation ignores start(), so it is stopped first. Starting from the present
    // opacity avoids a jump: leaving at 0.4 fades from 0.4 to 0, still over the full duration.
    fade_->stop();
    fade_->setStartValue(opacity_);
    fade_->setEndValue(hovered ? 1.0 : 0.0);
    fade_->start();
}

void CutPointAffordance::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void CutPointAffordance::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void CutPointAffordance::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the press, which lets it go on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit tapped(event->globalPosition().toPoint());
}

void CutPointAffordance::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QColor cyan(timeline_colors::kPlayhead);
    painter.setPen(QPen(cyan, 1.2));
    painter.setBrush(QColor(0xFF0F172A));
    // The inset is half the 1.2 px pen, so the stroke's outer edge just touches the widget's
    // border and is not cut off.
    painter.drawEllipse(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6));
    painter.setFont(theme::materialIconFont(13));
    painter.setPen(cyan);
    painter.drawText(rect(), Qt::AlignCenter, theme::iconText(theme::glyph::add));
}

}  // namespace orvelle
