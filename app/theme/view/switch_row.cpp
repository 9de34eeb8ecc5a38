#include "theme/view/switch_row.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

// The gap between the knob and the track's edge.
constexpr double kKnobInset = 2.0;

}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { emit switchClicked(!isChecked()); });
}

QSize SwitchButton::sizeHint() const {
    return {36, 20};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch that takes no click says so.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const bool on = isChecked();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(on ? theme::kPrimary : theme::kDivider));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is measured from the track, not from the widget, so it sits inside the track's
    // rounded end at any height the layout gives the switch.
    const double knob = std::max(track.height() - 2.0 * kKnobInset, 0.0);
    const double x = on ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(on ? QColor::fromRgba(theme::kOnAccent) : QColor::fromRgba(theme::kSmallText));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

SwitchRow::SwitchRow(const QString& label, const QString& objectName, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    switch_ = new SwitchButton(this);
    switch_->setObjectName(objectName);
    switch_->setAccessibleName(label);
    layout->addWidget(label_, 1);
    layout->addWidget(switch_);
}

void SwitchRow::setOn(bool on) {
    switch_->setChecked(on);
}

void SwitchRow::setLabel(const QString& label) {
    label_->setText(label);
    switch_->setAccessibleName(label);
}

}  // namespace orvelle
