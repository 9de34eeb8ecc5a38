#pragma once

#include <QPointer>
#include <QWidget>

#include "workspace/model/preview_surface_choice.h"
#include "workspace/model/telemetry_status_view.h"
#include "workspace/view/pending_clip_still.h"

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

class OverlayCardLayer;
class OverlayTray;
class PlaybackControlsBar;
class CropEditLayer;
class ReframeGestureLayer;
class VideoWorkspaceState;

// The picture of the preview card: the canvas-shaped picture box inside a 32 px margin, holding
// the surface the workspace chose (the player's view, a native or composition texture, or a
// message; only the empty state lies under a light shade, a picture keeps its own levels), and
// the drop target for files from the desktop. It decides nothing itself: on each model change it
// runs the column's checks and asks the workspace for the surface; on each playback view it asks
// for the surface again. A changed texture key gets a fresh view. Overlays dragged onto the picture land there (with a drop preview while they
// hover), and the overlay cards and the tray are kept in step with the same rebuilds. In
// fullscreen the screen lays it over its whole column: the picture then fills the area at the
// canvas aspect, without margin, frame or shade, on the preview card colour, and takes no desktop
// drops. UI thread only.
class PreviewArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPictureRadius = 12;
    static constexpr int kControlsHeight = 64;

    PreviewArea(VideoWorkspaceState& state, channels::TextureRegistrar& textures, QWidget* parent = nullptr);
    ~PreviewArea() override;

    // Follow the telemetry model the workspace reads (its changes rebuild the column).
    void watchModels();

    const PreviewSurfaceChoice& surface() const { return surface_; }
    const TelemetryStatusView& telemetryStatus() const { return telemetryStatus_; }
    QRectF pictureRect() const { return pictureRect_; }
    // The widget showing the surface (a TextureView or a message), null for black.
    QWidget* surfaceWidget() const { return surfaceWidget_; }
    // The pending clip's thumbnail over the player's view, null when no switch is under way.
    PendingClipStillView* pendingStill() const { return pendingStill_; }
    // The overlays on the picture and the tray under it (shown while an overlay is parked there).
    OverlayCardLayer* overlayLayer() const { return overlays_; }
    OverlayTray* overlayTray() const { return tray_; }
    // The playback strip under the picture, above the tray; at the bottom of the fullscreen picture.
    PlaybackControlsBar* controlsBar() const { return controls_; }
    // The controls' strip: kControlsHeight, taller where a narrow area puts the seek slider on its
    // own line.
    int controlsHeight() const;
    // The crop frame while a crop is edited and the reframe surface while a 360 view is reframed.
    CropEditLayer* cropLayer() const { return cropLayer_; }
    ReframeGestureLayer* reframeLayer() const { return reframeLayer_; }
    // The preview box's top-left (the picture's less the 32 px margin).
    QPointF boxOrigin() const;

    // A model changed: the checks, the telemetry and the picture.
    void rebuildColumn();
    // The playback view moved: the picture alone.
    void rebuildPicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applySurface(const PreviewSurfaceChoice& choice);
    QWidget* makeSurfaceWidget(const PreviewSurfaceChoice& choice);
    void placeSurface();
    void showPlayerTexture();
    void applyPendingStill(const PreviewSurfaceChoice& choice);
    bool acceptsFileDrag(const QPointF& position) const;
    void setDragHovering(bool hovering);
    void setOverlayDragHovering(bool hovering);
    // While a crop is edited: the source view behind the see-through picture box; false (and the
    // view back in the box) otherwise.
    bool placeSurfaceBehindCropBox();
    void placeTray();
    void placeControls();
    void placeFramingLayers();

    VideoWorkspaceState& state_;
    channels::TextureRegistrar& textures_;
    QRectF pictureRect_;
    PreviewSurfaceChoice surface_;
    bool surfaceShown_ = false;
    TelemetryStatusView telemetryStatus_;
    QWidget* clip_ = nullptr;   // the picture box, clipped to its rounded shape
    QWidget* shade_ = nullptr;  // the outline over the surface, and the empty state's shade
    QPointer<QWidget> surfaceWidget_;
    QPointer<PendingClipStillView> pendingStill_;
    QPointer<QObject> watchedTelemetry_;
    QPointer<QObject> watchedProject_;
    OverlayCardLayer* overlays_ = nullptr;
    OverlayTray* tray_ = nullptr;
    PlaybackControlsBar* controls_ = nullptr;
    CropEditLayer* cropLayer_ = nullptr;
    ReframeGestureLayer* reframeLayer_ = nullptr;
    bool overlayDragHovering_ = false;
};

}  // namespace orvelle
