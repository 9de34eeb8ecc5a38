#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <QRegion>

#include <vector>

namespace orvelle::testing {

// Records the regions a widget paints, as an event filter installed on it.
class PaintRecorder : public QObject {
public:
    std::vector<QRect> rects;

    QRegion painted() const {
        QRegion region;
        for (const QRect& rect : rects) region += rect;
        return region;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) rects.push_back(rect);
        }
        return false;
    }
};

}  // namespace orvelle::testing
