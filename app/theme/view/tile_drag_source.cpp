/*
 * Turns a left press on a tile and the moves after it into one drag. press notes where the button
 * went down, move waits until the pointer has travelled far enough and hands that point to
 * startDrag, and release forgets it. startDrag goes on only once the drag runner returns, and the
 * tile, which owns this object as its child, may be destroyed in between.
 */
#include "theme/view/tile_drag_source.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace orvelle {

TileDragSource::TileDragSource(QWidget& tile, std::function<QMimeData*()> makeMimeData,
                               std::function<DragLook(QPoint)> makeLook)
    : QObject(&tile), tile_(tile), makeMimeData_(std::move(makeMimeData)), makeLook_(std::move(makeLook)) {
    runDrag_ = [](QDrag& drag) { drag.exec(Qt::CopyAction); };
}

void TileDragSource::press(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position().toPoint();
    }
    event->accept();
}

void TileDragSource::move(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton) || dragging_) {
        return;
    }
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // Emptying pressAt_ first means one press starts at most one drag: later moves do nothing
    // until the next press.
    const QPoint grabbedAt = *std::exchange(pressAt_, std::nullopt);
    startDrag(grabbedAt);
}

void TileDragSource::release(QMouseEvent* event) {
    pressAt_.reset();
    event->accept();
}

void TileDragSource::startDrag(QPoint grabbedAt) {
    dragging_ = true;
    auto* faded = new QGraphicsOpacityEffect(&tile_);
    faded->setOpacity(0.45);
    tile_.setGraphicsEffect(faded);
    const std::unique_ptr<QObject> companion = makeCompanion_ ? makeCompanion_(grabbedAt) : nullptr;
    // Becomes null if this object is deleted during the drag; tile_ and dragging_ must not be
    // touched after that.
    const QPointer<TileDragSource> alive(this);
    {
        // Qt deletes the drag object itself once the drag is over.
        auto* drag = new QDrag(&tile_);
        drag->setMimeData(makeMimeData_());
        const DragLook look = makeLook_(grabbedAt);
        if (!look.picture.isNull()) {
            drag->setPixmap(look.picture);
        }
        drag->setHotSpot(look.hotSpot);
        const DragRunner run = runDrag_;  // the member may go with the tile during the drag
        run(*drag);
    }
    if (alive) {
        // Removing the effect also deletes it.
        tile_.setGraphicsEffect(nullptr);
        dragging_ = false;
    }
}

}  // namespace orvelle
