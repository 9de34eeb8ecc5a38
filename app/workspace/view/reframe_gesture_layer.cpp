/*
 * Turns mouse, pinch and wheel input into four callbacks. A left press or a pinch opens a gesture
 * through start(), updates carry the total travel or scale since then, and end() closes it from a
 * release, a finished pinch, a hide or the destructor. running_ lets one gesture run at a time,
 * and pinch_ silences mouse moves once two fingers have taken over. Wheel input stands apart and
 * needs no open gesture.
 */
#include "workspace/view/reframe_gesture_layer.h"

#include <QGestureEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPinchGesture>
#include <QWheelEvent>

#include <cmath>

#include "workspace/model/video_workspace_state.h"

namespace orvelle {

ReframeGestureLayer::ReframeGestureLayer(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("reframeGestureLayer"));
    setCursor(Qt::OpenHandCursor);
    grabGesture(Qt::PinchGesture);
    chip_ = new QLabel(this);
    chip_->setObjectName(QStringLiteral("reframeStatusChip"));
    chip_->setTextFormat(Qt::PlainText);
    chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip_->setStyleSheet(QStringLiteral(
        "color: white; font-size: 12px; font-weight: 500; background: rgba(0,0,0,153); border-radius: 10px; "
        "padding: 3px 10px;"));
    chip_->hide();
}

ReframeGestureLayer::Callbacks ReframeGestureLayer::workspaceCallbacks(VideoWorkspaceState& state) {
    Callbacks callbacks;
    callbacks.onStart = [&state] { state.beginReframeDrag(); };
    callbacks.onUpdate = [&state](QPointF offset, double scale, bool roll) {
        state.updateReframeDrag(offset, scale, roll);
    };
    // end() also runs on hide and from the destructor, when the workspace may already be
    // unmounted, so this one asks first. `state` is captured by reference and must outlive the
    // callbacks.
    callbacks.onEnd = [&state] {
        if (state.isMounted()) {
            state.endReframeDrag();
        }
    };
    callbacks.onScroll = [&state](double delta) { state.scrollReframeFov(delta); };
    return callbacks;
}

ReframeGestureLayer::~ReframeGestureLayer() {
    end();
}

void ReframeGestureLayer::setStatusText(const QString& text) {
    chip_->setText(text);
    chip_->setVisible(!text.isEmpty());
    placeChip();
}

void ReframeGestureLayer::placeChip() {
    // Sized first, as centring needs the width of the new text.
    chip_->adjustSize();
    chip_->move((width() - chip_->width()) / 2, 10);
}

void ReframeGestureLayer::start(QPointF focal) {
    running_ = true;
    pinch_ = false;
    startFocal_ = focal;
    if (callbacks_.onStart) {
        callbacks_.onStart();
    }
}

void ReframeGestureLayer::end() {
    if (!running_) {
        return;
    }
    // Cleared before the report, so a callback that hides this layer comes back here and finds
    // nothing to end.
    running_ = false;
    pinch_ = false;
    if (callbacks_.onEnd) {
        callbacks_.onEnd();
    }
}

bool ReframeGestureLayer::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // With a mouse drag already running, the pinch joins it without a second onStart.
            if (pinch->state() == Qt::GestureStarted && !running_) {
                start(pinch->centerPoint());
            } else if (pinch->state() == Qt::GestureUpdated && running_) {
                const double scale = pinch->totalScaleFactor();
                // Two fingers are always a pinch: they never roll.
                pinch_ = true;
                if (std::isfinite(scale) && callbacks_.onUpdate) {
                    callbacks_.onUpdate(QPointF(0, 0), scale, false);
                }
            } else if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) {
                end();
            }
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void ReframeGestureLayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !running_) {
        start(event->globalPosition());
    }
}

void ReframeGestureLayer::mouseMoveEvent(QMouseEvent* event) {
    if (!running_ || pinch_ || !callbacks_.onUpdate) {
        return;
    }
    // The whole travel since the press, not the step since the last move: going from x 100 to 130
    // to 145 reports 30 and then 45.
    const QPointF offset = event->globalPosition() - startFocal_;
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y())) {
        return;
    }
    callbacks_.onUpdate(offset, 1.0, event->modifiers().testFlag(Qt::ShiftModifier));
}

void ReframeGestureLayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        end();
    }
}

void ReframeGestureLayer::wheelEvent(QWheelEvent* event) {
    // A notch down has an angleDelta of -120 and gives 100; half a notch up, 60, gives -50. Purely
    // sideways scrolling gives 0 and is not reported.
    const double delta = -event->angleDelta().y() / 120.0 * kScrollPerNotch;
    if (delta != 0.0 && callbacks_.onScroll) {
        callbacks_.onScroll(delta);
    }
    event->accept();
}

void ReframeGestureLayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    end();
}

void ReframeGestureLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChip();
}

}  // namespace orvelle
