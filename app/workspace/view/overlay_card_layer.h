#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace orvelle {

class OverlayVisual;
class VideoOverlayCard;
class VideoWorkspaceState;

// The overlays on the picture, as children of the preview area above the picture box: the
// deselect layer when a selection counts, one card per overlay at the playhead and, on top, the
// drop preview of an overlay being dragged in. Each card keeps its own state (hover, preview
// geometry, pending commits, inline edit) with its overlay, so a change of the set at the
// playhead does not hand it to another overlay. In fullscreen the cards only show their overlays.
// UI thread only.
class OverlayCardLayer : public QObject {
    Q_OBJECT

public:
    // `tray` answers the tray's widget while it is shown (studio cards dragged onto it go there).
    OverlayCardLayer(VideoWorkspaceState& state, QWidget& host, std::function<QWidget*()> tray);

    // Rebuilds from the workspace's inputs for a picture at `pictureRect` of the host.
    void rebuild(const QRectF& pictureRect);
    // Draws the workspace's drop preview (or none).
    void rebuildDropPreview();

    VideoOverlayCard* card(const std::string& key) const;
    std::vector<VideoOverlayCard*> cards() const;
    QWidget* deselectLayer() const { return deselect_; }
    OverlayVisual* dropPreview() const { return dropPreview_; }

private:
    VideoWorkspaceState& state_;
    QWidget& host_;
    std::function<QWidget*()> tray_;
    QRectF pictureRect_;
    QWidget* deselect_ = nullptr;
    OverlayVisual* dropPreview_ = nullptr;
    std::map<std::string, QPointer<VideoOverlayCard>> cards_;
    std::vector<std::string> order_;
};

}  // namespace orvelle
