#pragma once

#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QMenu;
class QToolButton;

namespace orvelle {

class VideoWorkspaceState;

// The canvas shape and clip framing buttons of the playback strip: "PROJECT" with the canvas
// shape menu, then "CLIP FRAME" (fit, crop, zoom out and in) or, for a 360 clip, "CLIP REFRAME"
// (the reframe toggle), and the reset button last. Holds no state: rebuilt from the workspace.
// Never wider than 300 px: where its content would need more, the whole bar is drawn smaller
// (sizes and type scaled alike) rather than cut.
class CanvasShapeBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 300;

    explicit CanvasShapeBar(VideoWorkspaceState& state, QWidget* parent = nullptr);

    void rebuild();
    QToolButton* canvasButton() const { return canvasButton_; }
    QMenu* canvasMenu() const { return menu_; }
    QLabel* clipGroupLabel() const { return clipLabel_; }
    // 1 at full size; below 1 while the bar is drawn smaller to fit its width.
    double contentScale() const { return scale_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildMenu();
    void applyScale(double scale);
    int contentWidth() const;
    void measureNaturalWidth();
    void fitToWidth();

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
    std::vector<QFrame*> groups_;
    std::vector<QLabel*> groupLabels_;
    int naturalWidth_ = 0;
    double scale_ = 1.0;
    QString measuredFor_;
};

}  // namespace orvelle
