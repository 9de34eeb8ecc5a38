#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace orvelle {

class VideoWorkspaceState;

// The canvas shape and clip framing buttons of the playback strip: "PROJECT" with the canvas
// shape menu, then "CLIP FRAME" (fit, crop, zoom out and in) or, for a 360 clip, "CLIP REFRAME"
// (the reframe toggle), and the reset button last. Holds no state: rebuilt from the workspace.
class CanvasShapeBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 300;

    explicit CanvasShapeBar(VideoWorkspaceState& state, QWidget* parent = nullptr);

    void rebuild();
    QToolButton* canvasButton() const { return canvasButton_; }
    QMenu* canvasMenu() const { return menu_; }

private:
    void rebuildMenu();

    VideoWorkspaceState& state_;
    QToolButton* canvasButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QLabel* clipLabel_ = nullptr;
    QToolButton* fit_ = nullptr;
    QToolButton* crop_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* reframe_ = nullptr;
    QToolButton* reset_ = nullptr;
};

}  // namespace orvelle
