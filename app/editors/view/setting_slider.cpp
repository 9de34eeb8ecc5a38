/*
 * A slider whose thumb rests only on whole steps, with the value worked out from the step and the
 * current bounds. The user's steps go through valueAtStep() to the owner's callback; the owner's
 * values come back through setValue(), which rounds to the nearest step with signals blocked, so
 * they cause no callback. The value label reserves a fixed width, so a changing text does not
 * resize the track.
 */
#include "editors/view/setting_slider.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

// The value's text, asking for the width of the widest text its slider will show: the track
// beside it keeps its length while the value changes, so a dragged thumb stays under the pointer.
class SettingValueLabel : public QLabel {
public:
    explicit SettingValueLabel(QWidget* parent) : QLabel(parent) {}

    void setWidest(const QString& widest) {
        widest_ = widest;
        // Tells the layout that the size hints changed; without it the new width would wait for
        // some other relayout.
        updateGeometry();
    }

    QSize sizeHint() const override { return reserved(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return reserved(QLabel::minimumSizeHint()); }

private:
    // Both hints pass through here, so the layout cannot squeeze the label below the reserved room
    // either. With a widest text of 44 px and no margins, a text needing 30 px still asks for 44,
    // while one needing 50 gets its 50.
    QSize reserved(QSize size) const {
        if (widest_.isEmpty()) {
            return size;
        }
        const QMargins margins = contentsMargins();
        const int room = fontMetrics().horizontalAdvance(widest_) + margins.left() + margins.right() + 2 * margin();
        size.setWidth(std::max(size.width(), room));
        return size;
    }

    QString widest_;
};

}  // namespace

// At least one step is forced, as valueAtStep() divides by the count.
SettingSlider::SettingSlider(double min, double max, int divisions, std::function<void(double)> onChanged,
                             QWidget* parent)
    : QWidget(parent), min_(min), max_(max), divisions_(std::max(1, divisions)), onChanged_(std::move(onChanged)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    caption_ = new QLabel(this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(caption_);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    track_ = new QSlider(Qt::Horizontal, this);
    track_->setRange(0, divisions_);
    track_->setPageStep(1);
    track_->setCursor(Qt::PointingHandCursor);
    valueLabel_ = new SettingValueLabel(this);
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setMinimumWidth(36);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(track_, 1);
    row->addWidget(valueLabel_);
    column->addLayout(row);
    connect(track_, &QSlider::valueChanged, this, [this](int step) {
        if (onChanged_) {
            onChanged_(valueAtStep(step));
        }
    });
}

// With 0..2 in 20 steps, step 5 gives 2 * 5 / 20 = 0.5.
double SettingSlider::valueAtStep(int step) const {
    if (step >= divisions_) {
        return max_;  // exact at the end, whatever the rounding of the step width
    }
    return min_ + (max_ - min_) * static_cast<double>(step) / static_cast<double>(divisions_);
}

void SettingSlider::setValue(double value) {
    // An empty range would divide by zero below, so the thumb then stays where it is.
    if (track_->isSliderDown() || !std::isfinite(value) || max_ <= min_) {
        return;
    }
    const double fraction = std::clamp((value - min_) / (max_ - min_), 0.0, 1.0);
    const QSignalBlocker quiet(track_);
    // With 0..2 in 20 steps, 0.37 is 3.7 steps and shows at step 4, whose value is 0.4. The
    // owner's 0.37 is untouched, because the blocked signal reports nothing.
    track_->setValue(static_cast<int>(std::lround(fraction * divisions_)));
}

void SettingSlider::setRange(double min, double max) {
    min_ = min;
    max_ = max;
}

void SettingSlider::setCaption(const QString& caption) {
    if (caption_->text() != caption) {
        caption_->setText(caption);
    }
}

void SettingSlider::setWidestValueText(const QString& widest) {
    // The cast holds because the constructor always puts a SettingValueLabel here. That class has
    // no Q_OBJECT, so qobject_cast could not be used for it.
    static_cast<SettingValueLabel*>(valueLabel_)->setWidest(widest);
}

void SettingSlider::setValueText(const QString& text) {
    if (valueLabel_->text() != text) {
        valueLabel_->setText(text);
    }
}

}  // namespace orvelle
