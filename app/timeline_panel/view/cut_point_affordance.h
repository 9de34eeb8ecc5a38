#pragma once

#include <QPoint>
#include <QWidget>

class QVariantAnimation;

namespace orvelle {

// The small plus at a free cut between two touching clips: invisible until the mouse is over it,
// fading in and out over 120 ms. A press, also while it is invisible (a touch tap), reports the
// press's global position.
class CutPointAffordance : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSizePx = 22;
    static constexpr int kFadeMs = 120;

    explicit CutPointAffordance(QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    // How opaque it is drawn now, 0..1.
    double shownOpacity() const { return opacity_; }

signals:
    void tapped(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    bool hovered_ = false;
    double opacity_ = 0.0;
    QVariantAnimation* fade_ = nullptr;
};

}  // namespace orvelle
