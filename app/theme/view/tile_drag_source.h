#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

class QDrag;
class QMimeData;
class QMouseEvent;
class QWidget;

namespace orvelle {

// The drag gesture of a panel tile: a press followed by a move past the platform's drag distance
// starts a copy drag of the tile's data, during which the tile stays in place at 45 % opacity.
// The tile forwards its mouse events here.
class TileDragSource : public QObject {
    Q_OBJECT

public:
    // Runs the drag (QDrag::exec by default); tests replace it.
    using DragRunner = std::function<void(QDrag& drag)>;
    struct DragLook {
        QPixmap picture;
        QPoint hotSpot;
    };
    // What the tile shows beside the drag while it runs (a floating preview, say): made as the
    // drag starts and destroyed when it ends, even when the tile went away during the drag.
    using DragCompanion = std::function<std::unique_ptr<QObject>(QPoint grabbedAt)>;

    TileDragSource(QWidget& tile, std::function<QMimeData*()> makeMimeData,
                   std::function<DragLook(QPoint grabbedAt)> makeLook);

    void press(QMouseEvent* event);
    void move(QMouseEvent* event);
    void release(QMouseEvent* event);

    bool dragging() const { return dragging_; }
    void setDragRunner(DragRunner runner) { runDrag_ = std::move(runner); }
    void setDragCompanion(DragCompanion companion) { makeCompanion_ = std::move(companion); }

private:
    void startDrag(QPoint grabbedAt);

    QWidget& tile_;
    std::function<QMimeData*()> makeMimeData_;
    std::function<DragLook(QPoint)> makeLook_;
    DragRunner runDrag_;
    DragCompanion makeCompanion_;
    std::optional<QPoint> pressAt_;
    bool dragging_ = false;
};

}  // namespace orvelle
