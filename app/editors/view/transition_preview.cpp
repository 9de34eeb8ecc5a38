/*
 * Turns a repeating animation into a clock for the preview tile. Each value change requests a
 * repaint, and painting asks progress() which moment of the transition to draw. The kind and the
 * animate flag are the inputs: a change of either repaints, and syncLoop() brings the clock in
 * line with the flag.
 */
#include "editors/view/transition_preview.h"

#include <QPainter>
#include <QPainterPath>

#include "editors/model/transition_preview_progress.h"
#include "editors/paint/transition_preview_frame.h"

namespace orvelle {

namespace {

constexpr double kTransitionTileCornerRadius = 4.0;

}  // namespace

TransitionPreview::TransitionPreview(TimelineTransitionKind kind, bool animate, int width, int height,
                                     QWidget* parent)
    : QWidget(parent), kind_(kind), animate_(animate) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    controller_.setStartValue(0.0);
    controller_.setEndValue(1.0);
    controller_.setDuration(kTransitionPreviewCycleMs);
    controller_.setLoopCount(-1);
    connect(&controller_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // setAnimate() ignores an unchanged flag, so the initial one has to be applied here.
    syncLoop();
}

void TransitionPreview::setKind(TimelineTransitionKind kind) {
    if (kind != kind_) {
        kind_ = kind;
        update();
    }
}

void TransitionPreview::setAnimate(bool animate) {
    if (animate != animate_) {
        animate_ = animate;
        syncLoop();
        update();
    }
}

void TransitionPreview::syncLoop() {
    if (animate_ && controller_.state() != QAbstractAnimation::Running) {
        controller_.start();
    } else if (!animate_ && controller_.state() == QAbstractAnimation::Running) {
        controller_.stop();
        // stop() keeps the time reached, so the loop is rewound explicitly.
        controller_.setCurrentTime(0);
    }
}

double TransitionPreview::progress() const {
    if (!animate_) {
        return transitionPreviewStillProgress(kind_);
    }
    // Uses the time within the current cycle, not the animated value: 2000 ms after the start is
    // 400 ms into the second cycle of 1600 ms.
    return transitionPreviewProgressAt(controller_.currentLoopTime());
}

void TransitionPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kTransitionTileCornerRadius, kTransitionTileCornerRadius);
    painter.setClipPath(tile);
    TransitionPreviewFrame(kind_, progress(), QSizeF(size())).paint(painter, pictures_);
}

}  // namespace orvelle
