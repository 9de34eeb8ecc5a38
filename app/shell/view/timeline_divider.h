#pragma once

#include <QWidget>

namespace orvelle {

// The strip between the workspace and the timeline: 8 high with a small centred grip and the
// up-down resize cursor. A vertical drag reports its delta since the last report; a double
// click asks for the default height.
class TimelineDivider : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 8;

    explicit TimelineDivider(QWidget* parent = nullptr);

signals:
    void dragged(double deltaY);
    void doubleTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    double lastGlobalY_ = 0;
};

}  // namespace orvelle
