#include "editors/view/reframe_slider_row.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <cmath>

#include "core/clamp.h"

namespace orvelle {

ReframeSliderRow::ReframeSliderRow(const QString& label, double min, double max, QWidget* parent)
    : QWidget(parent), min_(min), max_(max) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_ = new QLabel(label, this);
    label_->setFixedWidth(52);
    label_->setStyleSheet(QStringLiteral("color: #CBD5E1; font-size: 12px;"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("reframe-slider-") + label.toLower());
    slider_->setAccessibleName(label);
    slider_->setRange(0, kPositions);
    // A key press or wheel notch moves 1 % of the range, a page 10 %.
    slider_->setSingleStep(kPositions / 100);
    slider_->setPageStep(kPositions / 10);
    valueLabel_ = new QLabel(this);
    valueLabel_->setFixedWidth(48);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLabel_->setStyleSheet(QStringLiteral("color: #E2E8F0; font-size: 12px;"));
    row->addWidget(label_);
    row->addWidget(slider_, 1);
    row->addWidget(valueLabel_);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { emit valueEdited(valueAtPosition(position)); });
    connect(slider_, &QSlider::sliderPressed, this, &ReframeSliderRow::dragStarted);
    connect(slider_, &QSlider::sliderReleased, this, &ReframeSliderRow::dragEnded);
}

void ReframeSliderRow::setStoredValue(double value, const QString& valueText) {
    valueLabel_->setText(valueText);
    if (slider_->isSliderDown() || !std::isfinite(value)) {
        return;
    }
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionOf(value));
}

double ReframeSliderRow::valueAtPosition(int position) const {
    return min_ + (max_ - min_) * static_cast<double>(position) / kPositions;
}

int ReframeSliderRow::positionOf(double value) const {
    const double fraction = clampDouble((value - min_) / (max_ - min_), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * kPositions));
}

}  // namespace orvelle
