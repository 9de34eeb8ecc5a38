#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "workspace/model/crop_edit_geometry.h"

namespace orvelle {

class VideoWorkspaceState;

// One of the eight handles of the crop frame: a pointer drag on it resizes the crop.
class CropResizeHandleHitTarget : public QWidget {
    Q_OBJECT

public:
    CropResizeHandleHitTarget(CropResizeHandle handle, VideoWorkspaceState& state, std::function<QSizeF()> picture,
                              QWidget* parent);
    ~CropResizeHandleHitTarget() override;

    CropResizeHandle handle() const { return handle_; }
    // Ends a drag in progress as a release does.
    void endDrag();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CropResizeHandle handle_;
    VideoWorkspaceState& state_;
    std::function<QSizeF()> picture_;
    std::optional<QPointF> lastGlobal_;
};

// The pan and pinch surface over the picture while a crop is edited, under the overlay cards:
// dragging moves the crop with the pointer, pinching zooms it.
class CropPanSurface : public QWidget {
    Q_OBJECT

public:
    CropPanSurface(VideoWorkspaceState& state, QWidget* parent);
    ~CropPanSurface() override;

    void endGesture();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VideoWorkspaceState& state_;
    bool running_ = false;
    QPointF startGlobal_;
    // A two-finger pinch runs; pinchStart_ is its first centre.
    bool pinching_ = false;
    QPointF pinchStart_;
};

// The crop frame over the whole preview box, above the overlay cards: the dimmed outside, the
// border, the thirds grid and the handles. Not hit-testable itself; its handles are siblings in
// the same parent so that the cards under the frame keep their pointer. Hiding it or tearing it
// down ends a gesture in progress as its release would.
class CropEditLayer : public QWidget {
    Q_OBJECT

public:
    CropEditLayer(VideoWorkspaceState& state, QWidget* parent);
    ~CropEditLayer() override;

    // Shows the layer over `box` (preview-box pixels in the parent) with the picture rect
    // `picture`; the frame is drawn where the workspace's crop state says.
    void place(const QRectF& box, const QRectF& picture);
    void hideLayer();
    QRectF displayRect() const { return display_; }
    CropResizeHandleHitTarget* handleTarget(CropResizeHandle handle) const;
    CropPanSurface* panSurface() const { return pan_; }
    // Raises the frame and its handles above the cards (the pan surface stays where the caller
    // stacks it, under the cards).
    void raiseAboveCards();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFrame();

    VideoWorkspaceState& state_;
    QRectF box_;
    QRectF picture_;
    QRectF display_;
    std::array<QPointer<CropResizeHandleHitTarget>, 8> handles_{};
    QPointer<CropPanSurface> pan_;
};

}  // namespace orvelle
