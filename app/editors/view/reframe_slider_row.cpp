/*
 * Maps a range of doubles onto the whole-number positions of a slider and back. The user's
 * movements go from the slider through reportedValueAt() out as valueEdited; stored values come in
 * through setStoredValue(), which moves the thumb with its signals blocked, so an update from the
 * owner is not reported as an edit. Taking the thumb records its position and the stored value,
 * and reportedValueAt() measures the rest of the drag against that pair.
 */
#include "editors/view/reframe_slider_row.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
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
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { emit valueEdited(reportedValueAt(position)); });
    // The pair is recorded before dragStarted goes out, so a handler that calls setStoredValue()
    // cannot shift the point the drag is measured from.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        pressPosition_ = slider_->sliderPosition();
        pressValue_ = storedValue_;
        emit dragStarted();
    });
    connect(slider_, &QSlider::sliderReleased, this, &ReframeSliderRow::dragEnded);
}

void ReframeSliderRow::setStoredValue(double value, const QString& valueText) {
    valueLabel_->setText(valueText);
    storedValue_ = value;
    // Text and storedValue_ are already updated here, also during a drag; only the thumb is left
    // alone. A value that is not finite has no position, so the thumb stays where it was.
    if (slider_->isSliderDown() || !std::isfinite(value)) {
        return;
    }
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionOf(value));
}

// In a range of -180..180, position 7500 gives -180 + 360 * 0.75 = 90.
double ReframeSliderRow::valueAtPosition(int position) const {
    return min_ + (max_ - min_) * static_cast<double>(position) / kPositions;
}

// The tolerance is half a pixel of travel: with 200 px of travel a pixel spans 50 positions, so a
// thumb within 25 positions of the press still reports pressValue_. That also brings back a stored
// value outside the range, which no position could express.
double ReframeSliderRow::reportedValueAt(int position) const {
    if (slider_->isSliderDown() && std::isfinite(pressValue_) &&
        std::abs(position - pressPosition_) <= positionsPerPixel() / 2.0) {
        return pressValue_;
    }
    return valueAtPosition(position);
}

// The thumb travels the groove's width less its own width. The floor of 1 keeps the division valid
// when the slider is too narrow to leave any travel.
double ReframeSliderRow::positionsPerPixel() const {
    QStyleOptionSlider option;
    option.initFrom(slider_);
    option.orientation = slider_->orientation();
    option.minimum = slider_->minimum();
    option.maximum = slider_->maximum();
    const QStyle* style = slider_->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider_);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider_);
    const int span = std::max(1, groove.width() - handle.width());
    return static_cast<double>(kPositions) / span;
}

int ReframeSliderRow::positionOf(double value) const {
    const double fraction = clampDouble((value - min_) / (max_ - min_), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * kPositions));
}

}  // namespace orvelle
