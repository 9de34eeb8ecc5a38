#pragma once

#include <QWidget>

#include <vector>

#include "timeline/model/transition_catalog.h"

class QLabel;
class QMimeData;

namespace orvelle {

class ElidedTextLabel;
class PanelHeader;
class StudioState;
class TileDragSource;
class TransitionPreview;

// The chip that follows the pointer while a transition tile is dragged: the entry's icon and
// label on a dark cyan-bordered chip, only as wide as its content.
class TransitionDragFeedback : public QWidget {
    Q_OBJECT

public:
    explicit TransitionDragFeedback(const TransitionCatalogEntry& entry, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One catalogue entry: its preview over its label in a rounded box that lights up under the
// pointer, where the preview animates. Dragged, it carries the entry's kind.
class TransitionTile : public QWidget {
    Q_OBJECT

public:
    explicit TransitionTile(const TransitionCatalogEntry& entry, QWidget* parent = nullptr);

    const TransitionCatalogEntry& entry() const { return entry_; }
    bool hovered() const { return hovered_; }
    TransitionPreview* preview() const { return preview_; }
    TileDragSource& dragSource() const { return *drag_; }
    QMimeData* makeMimeData() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    const TransitionCatalogEntry& entry_;
    TransitionPreview* preview_;
    ElidedTextLabel* label_;
    TileDragSource* drag_;
    bool hovered_ = false;
};

// The "Transitions" side pane: a hint over a two-column grid of the six cut transitions, which
// the user drags onto a cut of the timeline.
class TransitionsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;
    static constexpr double kTileAspect = 1.35;

    explicit TransitionsPanel(StudioState& studio, QWidget* parent = nullptr);

    PanelHeader* header() const { return header_; }
    const std::vector<TransitionTile*>& tiles() const { return tiles_; }

private:
    PanelHeader* header_;
    std::vector<TransitionTile*> tiles_;
};

}  // namespace orvelle
