#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

class QLabel;

namespace orvelle {

class VideoWorkspaceState;

// The reframe input surface over the picture while a 360 clip is reframed: a drag turns the view
// (with Shift it rolls), a pinch changes the field of view, a wheel notch down widens it. Takes
// every pointer on the picture. A status chip says what the drag edits. Hiding or tearing it down
// ends a drag in progress as its release would.
class ReframeGestureLayer : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> onStart;
        std::function<void(QPointF offset, double scale, bool rollMode)> onUpdate;
        std::function<void()> onEnd;
        std::function<void(double verticalDelta)> onScroll;
    };
    // A wheel notch (120 of angleDelta) is a scroll delta of 100; downwards is positive.
    static constexpr double kScrollPerNotch = 100.0;

    ReframeGestureLayer(Callbacks callbacks, QWidget* parent);
    // Wired to the workspace's reframe actions.
    static Callbacks workspaceCallbacks(VideoWorkspaceState& state);
    ~ReframeGestureLayer() override;

    void setStatusText(const QString& text);
    QLabel* statusChip() const { return chip_; }
    bool gestureRunning() const { return running_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start(QPointF focal);
    void end();
    void placeChip();

    Callbacks callbacks_;
    QLabel* chip_ = nullptr;
    bool running_ = false;
    bool pinch_ = false;
    QPointF startFocal_;
};

}  // namespace orvelle
