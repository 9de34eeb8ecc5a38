#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overlays/model/overlay_catalog.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

class QDrag;
class QLabel;
class QMimeData;

namespace orvelle {

class OverlayPreviewDropHover;
class OverlayPreviewSwatch;
class StudioState;
class TileDragSource;

// What follows the pointer while a library tile is dragged: the overlay's unframed preview at
// 82 % opacity, centred on the pointer (132 x 132 px for aviation, else 156 x 104 px), drawn over
// the studio window it is a child of. It ignores the pointer and hides while the picture shows its
// own drop preview (the drop hover flag).
class OverlayLibraryDragFeedback : public QWidget {
    Q_OBJECT

public:
    OverlayLibraryDragFeedback(const OverlayDefinition& definition, OverlayPreviewDropHover* dropHover,
                               QWidget* window);

    static QSize boxSize(const OverlayDefinition& definition);
    // Centres the feedback on a global pointer position.
    void follow(QPoint globalPointer);
    void syncVisibility();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayPreviewDropHover* dropHover_;
    QImage picture_;
};

// One catalogue entry of the library: its framed preview over the category-coloured tile, the
// title under it. Pressing and moving past the drag distance drags the entry's
// OverlayTimelineDragPayload; a click or double click adds nothing.
class OverlayLibraryTile : public QWidget {
    Q_OBJECT

public:
    // Runs the drag (QDrag::exec by default); tests replace it.
    using DragRunner = std::function<void(QDrag& drag)>;

    OverlayLibraryTile(const OverlayDefinition& definition, OverlayPreviewDropHover* dropHover,
                       QWidget* parent = nullptr);

    const OverlayDefinition& definition() const { return definition_; }
    // The drag data of this tile: the overlay id alone.
    QMimeData* makeMimeData() const;
    void setDragRunner(DragRunner runner);
    bool dragging() const;
    OverlayPreviewSwatch* swatch() const { return swatch_; }
    // The feedback shown during the current drag, null otherwise.
    OverlayLibraryDragFeedback* feedback() const { return feedback_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<QObject> startDragFeedback();

    OverlayDefinition definition_;
    OverlayPreviewDropHover* dropHover_;
    OverlayPreviewSwatch* swatch_;
    QLabel* title_;
    TileDragSource* drag_;
    QPointer<OverlayLibraryDragFeedback> feedback_;
};

// The library part of the overlay card list: "Drag an overlay into the timeline" over a
// two-column grid of the studio's visible overlays (8 px apart, cells shaped by the category), or
// "No overlays available in this category yet.". The tiles are rebuilt only when the list of
// shown overlays changes.
class OverlayLibraryGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;

    OverlayLibraryGrid(StudioState* studio, OverlayPreviewDropHover* dropHover, QWidget* parent = nullptr);

    void refresh();
    const std::vector<OverlayLibraryTile*>& tiles() const { return tiles_; }
    QLabel* heading() const { return heading_; }
    QLabel* emptyText() const { return empty_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTiles();
    int headingHeight() const;

    StudioState* studio_;
    OverlayPreviewDropHover* dropHover_;
    QLabel* heading_;
    QLabel* empty_;
    std::vector<OverlayLibraryTile*> tiles_;
    std::vector<std::string_view> shownIds_;
    double cellAspect_ = 0.93;
};

}  // namespace orvelle
