#pragma once

#include <QImage>
#include <QScrollBar>

namespace orvelle {

// A scroll bar that draws its look once per state and copies it after: the style's scroll bar is
// drawn anew at every repaint of the area under it, and the timeline repaints its whole view at
// each zoom and scroll step. While the pointer is over the bar or a button is held, the style
// draws it directly (the hovered or pressed part is the style's own knowledge).
class KeptLookScrollBar : public QScrollBar {
public:
    explicit KeptLookScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage kept_;
    QString keptKey_;
};

}  // namespace orvelle
