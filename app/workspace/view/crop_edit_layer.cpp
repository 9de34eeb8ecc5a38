/*
 * Turns pointer drags and pinches over the picture into crop edits on the workspace state, and
 * draws the crop frame from what that state then reports. The pan surface and the handles send
 * begin, update and end calls; the state answers with cropPreviewChanged, and CropEditLayer lays
 * out the frame and handles again from it. Each gesture keeps its own running flag, cleared before
 * the end call, so release, hiding and destruction can all try to end it and only the first one
 * counts.
 */
#include "workspace/view/crop_edit_layer.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>

#include "workspace/model/video_workspace_state.h"
#include "workspace/paint/crop_edit_painter.h"

namespace orvelle {

namespace {

Qt::CursorShape cropHandleCursor(CropResizeHandle handle) {
    switch (handle) {
        case CropResizeHandle::topLeft:
        case CropResizeHandle::bottomRight:
            return Qt::SizeFDiagCursor;
        case CropResizeHandle::topRight:
        case CropResizeHandle::bottomLeft:
            return Qt::SizeBDiagCursor;
        case CropResizeHandle::left:
        case CropResizeHandle::right:
            return Qt::SizeHorCursor;
        case CropResizeHandle::top:
        case CropResizeHandle::bottom:
            return Qt::SizeVerCursor;
    }
    // Reached only with a value that is none of the eight handles, since every case above returns.
    return Qt::ArrowCursor;
}

}  // namespace

// The picture size comes through a function because it can change during the handle's life; it is
// asked again on each move.
CropResizeHandleHitTarget::CropResizeHandleHitTarget(CropResizeHandle handle, VideoWorkspaceState& state,
                                                     std::function<QSizeF()> picture, QWidget* parent)
    : QWidget(parent), handle_(handle), state_(state), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("cropHandle%1").arg(static_cast<int>(handle)));
    setCursor(cropHandleCursor(handle));
}

// Ending a running drag still calls into state_, so the workspace object must outlive the handle,
// even if it is no longer mounted.
CropResizeHandleHitTarget::~CropResizeHandleHitTarget() {
    endDrag();
}

// lastGlobal_ doubles as the drag flag. It is reset before the state is told, so a nested or
// repeated call finds nothing left to end.
void CropResizeHandleHitTarget::endDrag() {
    if (lastGlobal_) {
        lastGlobal_.reset();
        if (state_.isMounted()) {
            state_.endCropHandleDrag();
        }
    }
}

void CropResizeHandleHitTarget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    lastGlobal_ = event->globalPosition();
    state_.beginCropHandleDrag(handle_);
}

// Sends the step since the previous move, not the distance from the press: a press at x 100
// followed by moves to 104 and 110 sends 4, then 6. Global positions are needed because the handle
// itself moves with the frame, which would distort local ones.
void CropResizeHandleHitTarget::mouseMoveEvent(QMouseEvent* event) {
    if (!lastGlobal_) {
        return;
    }
    const QPointF delta = event->globalPosition() - *lastGlobal_;
    lastGlobal_ = event->globalPosition();
    state_.updateCropHandleDrag(handle_, delta, picture_());
}

void CropResizeHandleHitTarget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        endDrag();
    }
}

void CropResizeHandleHitTarget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endDrag();
}

CropPanSurface::CropPanSurface(VideoWorkspaceState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("cropPanSurface"));
    // Without this grab Qt delivers no pinch to event().
    grabGesture(Qt::PinchGesture);
}

CropPanSurface::~CropPanSurface() {
    endGesture();
}

// Both flags clear together, so the mouse release that follows a finished pinch does nothing, and
// the state gets one end for one begin.
void CropPanSurface::endGesture() {
    if (running_) {
        running_ = false;
        pinching_ = false;
        if (state_.isMounted()) {
            state_.endCropPinch();
        }
    }
}

bool CropPanSurface::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            const QPointF focal = pinch->centerPoint();
            if (pinch->state() == Qt::GestureStarted) {
                // A touch screen also sends the first finger as a mouse press, which may have
                // started the gesture already: the pinch then takes it over.
                if (!running_) {
                    running_ = true;
                    startGlobal_ = focal;
                    state_.beginCropPinch(focal);
                }
                pinching_ = true;
                pinchStart_ = focal;
            } else if (pinch->state() == Qt::GestureUpdated && running_ && pinching_) {
                // The pinch sends its total scale and the starting point moved by the travel of
                // its centre, so taking over a mouse pan causes no jump. With a press at x 100, a
                // first pinch centre at 140 and a current one at 150, it sends 110.
                state_.updateCropPinch(pinch->totalScaleFactor(), startGlobal_ + (focal - pinchStart_), size());
            } else if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) {
                endGesture();
            }
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void CropPanSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || running_) {
        return;
    }
    running_ = true;
    startGlobal_ = event->globalPosition();
    state_.beginCropPinch(startGlobal_);
}

void CropPanSurface::mouseMoveEvent(QMouseEvent* event) {
    // During a pinch the first finger's mouse moves would undo its scale.
    if (running_ && !pinching_) {
        // A pan is sent as a pinch of scale 1.0 with the absolute pointer position, unlike the
        // handles, which send steps.
        state_.updateCropPinch(1.0, event->globalPosition(), size());
    }
}

void CropPanSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        endGesture();
    }
}

void CropPanSurface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endGesture();
}

CropEditLayer::CropEditLayer(VideoWorkspaceState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("cropEditLayer"));
    // In Qt this attribute also shuts out a widget's children, so handles placed inside the layer
    // would get no mouse events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    pan_ = new CropPanSurface(state_, parent);
    pan_->hide();
    for (CropResizeHandle handle : kCropResizeHandles) {
        // The handle's enum value is its index here, so the values must stay distinct and within 0
        // to 7.
        handles_[static_cast<std::size_t>(handle)] = new CropResizeHandleHitTarget(
            handle, state_, [this] { return picture_.size(); }, parent);
        handles_[static_cast<std::size_t>(handle)]->hide();
    }
    connect(&state_, &VideoWorkspaceState::cropPreviewChanged, this, &CropEditLayer::updateFrame);
    hide();
}

CropEditLayer::~CropEditLayer() {
    // The handles and the surface live in the parent; a gesture they hold ends with them.
    disconnect(&state_, nullptr, this, nullptr);
    // The disconnect has to come first: deleting a handle can end a drag in the state, and a
    // signal from there would run updateFrame over deleted handles. A handle the parent has
    // already destroyed reads as null, and deleting null does nothing.
    for (const QPointer<CropResizeHandleHitTarget>& handle : handles_) {
        delete handle.data();
    }
    delete pan_.data();
}

CropResizeHandleHitTarget* CropEditLayer::handleTarget(CropResizeHandle handle) const {
    return handles_[static_cast<std::size_t>(handle)];
}

// The layer must be shown before updateFrame(), which returns early for a hidden layer and would
// leave the handles unplaced.
void CropEditLayer::place(const QRectF& box, const QRectF& picture) {
    box_ = box;
    picture_ = picture;
    setGeometry(box.toAlignedRect());
    pan_->setGeometry(picture.toAlignedRect());
    pan_->show();
    show();
    updateFrame();
}

// Hiding the layer does not hide its siblings, so each is hidden here, and its hide event ends the
// gesture it holds.
void CropEditLayer::hideLayer() {
    for (const QPointer<CropResizeHandleHitTarget>& handle : handles_) {
        if (handle) {
            handle->hide();
        }
    }
    if (pan_) {
        pan_->hide();
    }
    hide();
}

void CropEditLayer::raiseAboveCards() {
    raise();
    for (const QPointer<CropResizeHandleHitTarget>& handle : handles_) {
        handle->raise();
    }
}

void CropEditLayer::updateFrame() {
    // Under a hidden ancestor isVisible() is false while isVisibleTo() can still be true, so the
    // frame is laid out in advance; after hideLayer() both are false.
    if (!isVisible() && !isVisibleTo(parentWidget())) {
        return;
    }
    const std::optional<VideoWorkspaceState::CropEditTarget> target = state_.cropEditTarget();
    QRectF display = picture_;
    // Outside a handle drag the frame covers the whole picture. During one it follows the live
    // crop relative to the crop at the drag's start, using the stored crop if the preview is
    // absent or belongs to another clip.
    if (target && target->handleDragStart) {
        const std::optional<VideoWorkspaceState::CropPreview>& preview = state_.cropPreview();
        const NormalizedRect live =
            preview && preview->clipId == target->clip->clipId ? preview->rect : target->framing.cropRect;
        display = cropDisplayRect(picture_, *target->handleDragStart, live);
    }
    // The handles need parent coordinates and the painter needs the layer's own: with the box at x
    // 10, a frame at x 30 is painted at 20.
    display_ = display.translated(-box_.topLeft());
    for (CropResizeHandle handle : kCropResizeHandles) {
        CropResizeHandleHitTarget* target = handleTarget(handle);
        target->setGeometry(CropEditPainter::handleHitRect(handle, display).toAlignedRect());
        target->show();
    }
    update();
}

void CropEditLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CropEditPainter::paint(painter, rect(), display_);
}

}  // namespace orvelle
