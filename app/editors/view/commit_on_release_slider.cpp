/*
 * Turns mouse and key input on a horizontal QSlider into one callback per gesture.
 * ReleaseSliderTrack converts events to positions and passes them to moveDrag, which keeps the
 * pending value in dragValue_ while value_ still holds the stored one. Letting go leads to
 * release, which clears dragValue_ and hands the number to the callback. The callback's owner is
 * expected to answer through setValue; until then value_ is unchanged.
 */
#include "editors/view/commit_on_release_slider.h"

#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "core/clamp.h"

namespace orvelle {

// The slider itself: a press jumps the thumb to the pointer and starts a drag, moves follow it,
// the release commits. Keys move the thumb and commit when the key is let go.
class ReleaseSliderTrack : public QSlider {
public:
    explicit ReleaseSliderTrack(CommitOnReleaseSlider& owner) : QSlider(Qt::Horizontal, &owner), owner_(owner) {
        setRange(0, CommitOnReleaseSlider::kSteps);
        // Only Tab gives focus, so a click on the track does not take the keyboard away from
        // another field.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        setSliderDown(true);
        owner_.moveDrag(positionAt(event->position().toPoint()));
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (isSliderDown()) {
            owner_.moveDrag(positionAt(event->position().toPoint()));
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && isSliderDown()) {
            owner_.moveDrag(positionAt(event->position().toPoint()));
            setSliderDown(false);
            owner_.release();
        }
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        QSlider::keyPressEvent(event);
        // The base class has moved the thumb by now, so its position can be read back. Keys it
        // does not use come back ignored and start no drag.
        if (event->isAccepted()) {
            owner_.moveDrag(sliderPosition());
        }
    }
    // The wheel scrolls the panel; a slider it passes over keeps its value.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    void keyReleaseEvent(QKeyEvent* event) override {
        QSlider::keyReleaseEvent(event);
        // A held key also sends auto-repeat releases; skipping them keeps a long press to one
        // commit. The dragValue_ test drops releases with nothing pending, such as that of the Tab
        // key that brought the focus here.
        if (!event->isAutoRepeat() && owner_.dragValue()) {
            owner_.release();
        }
    }

private:
    // Half the handle is taken off so that the thumb's centre lands under the pointer. With a
    // groove of 216 px starting at 0 and a handle of 16 px, the span is 200; a pointer at 108
    // gives x = 100 and position 2000. Points beyond either end give the minimum or maximum.
    int positionAt(const QPoint& point) const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const int span = groove.width() - handle.width();
        const int x = point.x() - groove.x() - handle.width() / 2;
        return QStyle::sliderValueFromPosition(minimum(), maximum(), x, span);
    }

    CommitOnReleaseSlider& owner_;
};

CommitOnReleaseSlider::CommitOnReleaseSlider(const QString& label, double value, double min, double max,
                                             const QString& valueText, std::function<void(double)> onCommitted,
                                             QWidget* parent)
    : QWidget(parent), label_(label), min_(min), max_(max), onCommitted_(std::move(onCommitted)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    line_ = new QLabel(this);
    line_->setTextFormat(Qt::PlainText);
    track_ = new ReleaseSliderTrack(*this);
    track_->setAccessibleName(label);
    column->addWidget(line_);
    column->addWidget(track_);
    setValue(value, valueText);
}

QSlider* CommitOnReleaseSlider::track() const {
    return track_;
}

void CommitOnReleaseSlider::setValue(double value, const QString& valueText) {
    value_ = clampDouble(value, min_, max_);
    line_->setText(label_ + QStringLiteral(": ") + valueText);
    // During a drag only the text and value_ change; moving the thumb here would pull it from
    // under the pointer.
    if (!dragValue_) {
        track_->setValue(positionOf(value_));
    }
}

void CommitOnReleaseSlider::setLabel(const QString& label) {
    label_ = label;
    track_->setAccessibleName(label);
}

void CommitOnReleaseSlider::setRange(double min, double max) {
    min_ = min;
    max_ = max;
    track_->setEnabled(max_ > min_);
    value_ = clampDouble(value_, min_, max_);
    if (!dragValue_) {
        track_->setValue(positionOf(value_));
    }
}

// The ends return the exact bounds, free of rounding. In a range of 0 to 10, position 1000 gives
// 2.5.
double CommitOnReleaseSlider::valueAtPosition(int position) const {
    if (position <= 0) {
        return min_;
    }
    if (position >= kSteps) {
        return max_;
    }
    return min_ + (max_ - min_) * position / kSteps;
}

int CommitOnReleaseSlider::positionOf(double value) const {
    // A range without width would divide by zero, so its thumb rests at position 0.
    const double share = max_ > min_ ? (value - min_) / (max_ - min_) : 0.0;
    return static_cast<int>(std::lround(clampDouble(share, 0.0, 1.0) * kSteps));
}

void CommitOnReleaseSlider::moveDrag(int position) {
    dragValue_ = valueAtPosition(position);
    track_->setValue(position);
}

void CommitOnReleaseSlider::release() {
    const double released = dragValue_.value_or(value_);
    // Cleared before the callback, because setValue leaves the thumb alone as long as dragValue_
    // is set.
    dragValue_.reset();
    if (onCommitted_) {
        onCommitted_(released);
    }
    // The owner answers with the stored value; without a change the thumb goes back to it.
    track_->setValue(positionOf(value_));
}

}  // namespace orvelle
