/*
 * Shows the draggable overlay tiles in two columns and runs the preview that floats under the
 * pointer during a drag. The grid asks the studio for the visible overlays, makes one tile for
 * each and places them by hand, without a layout. A tile passes its mouse events to its
 * TileDragSource, which gets the drag data from makeMimeData and the preview from
 * startDragFeedback. That preview belongs to a session object whose lifetime marks the drag:
 * creating it shows the preview, destroying it removes the preview and clears the shared hover
 * flag.
 */
#include "editors/view/overlay_library_grid.h"

#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "editors/model/overlay_card_rules.h"
#include "editors/model/overlay_preview_drop_hover.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "overlays/view/overlay_preview_swatch.h"
#include "state/model/studio_state.h"
#include "theme/view/tile_drag_source.h"

namespace orvelle {

namespace {

QString libraryText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void resetDropHover(OverlayPreviewDropHover* hover) {
    if (hover) {
        hover->setActive(false);
    }
}

}  // namespace

// --- drag feedback ------------------------------------------------------------------------------

// A child of the studio window, never a window of its own: under X the drag looks for the window
// under the pointer, and a follower window there would be found instead of the picture or the
// timeline and take (and refuse) every drop. Inside the studio window the widget is passed over,
// as it ignores the pointer.
OverlayLibraryDragFeedback::OverlayLibraryDragFeedback(const OverlayDefinition& definition,
                                                       OverlayPreviewDropHover* dropHover, QWidget* window)
    : QWidget(window), dropHover_(dropHover) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(boxSize(definition));
    // The swatch lives only for this constructor: its picture is taken once at the box size, and
    // each later paint draws the stored image instead of the overlay.
    OverlayPreviewSwatch swatch(OverlayPreviewSwatch::Fields{.definition = definition, .framed = false});
    swatch.resize(size());
    picture_ = swatch.currentPicture();
    if (dropHover_) {
        connect(dropHover_, &OverlayPreviewDropHover::changed, this, &OverlayLibraryDragFeedback::syncVisibility);
    }
}

QSize OverlayLibraryDragFeedback::boxSize(const OverlayDefinition& definition) {
    return definition.categoryId == OverlayCategoryId::aviation ? QSize(132, 132) : QSize(156, 104);
}

void OverlayLibraryDragFeedback::follow(QPoint globalPointer) {
    // A child widget is placed in its parent's coordinates, so the global position is converted
    // first. Half the box is then taken off to centre it: with a 156 x 104 box and the pointer at
    // (400, 300) in the window, the top left corner lands at (322, 248).
    const QPoint centre = parentWidget() ? parentWidget()->mapFromGlobal(globalPointer) : globalPointer;
    move(centre - QPoint(width() / 2, height() / 2));
    // Keeps the preview above sibling widgets of the window that were created or raised since the
    // last move.
    raise();
}

void OverlayLibraryDragFeedback::syncVisibility() {
    // Without a hover object nothing can ask for hiding, so the feedback stays visible.
    setVisible(!(dropHover_ && dropHover_->active()));
}

void OverlayLibraryDragFeedback::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(0.82);
    painter.drawImage(rect(), picture_);
}

// --- tile ---------------------------------------------------------------------------------------

OverlayLibraryTile::OverlayLibraryTile(const OverlayDefinition& definition, OverlayPreviewDropHover* dropHover,
                                       QWidget* parent)
    : QWidget(parent), definition_(definition), dropHover_(dropHover) {
    setObjectName(QStringLiteral("overlay-tile-") + libraryText(definition.id));
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(libraryText(definition.title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 8);
    column->setSpacing(definition.categoryId == OverlayCategoryId::aviation ? 4 : 7);
    swatch_ = new OverlayPreviewSwatch(
        {.definition = definition, .padding = overlayPreviewPadding(definition.id), .framed = true}, this);
    // The swatch and the title cover most of the tile. Letting the mouse pass through them sends
    // presses and moves to the tile itself, where the drag starts.
    swatch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(swatch_, 1);
    title_ = new QLabel(libraryText(definition.title), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setWordWrap(true);
    title_->setMaximumHeight(30);  // two lines at 11 px
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold; color: #E2E8F0;"));
    column->addWidget(title_);
    // Anchored at the pointer with no picture of its own: the feedback widget follows the pointer
    // instead.
    drag_ = new TileDragSource(
        *this, [this] { return makeMimeData(); },
        [](QPoint) {
            return TileDragSource::DragLook{QPixmap(), QPoint(0, 0)};
        });
    // The returned session is handed over to the drag source, and the preview lasts as long as
    // that object does.
    drag_->setDragCompanion([this](QPoint) { return startDragFeedback(); });
}

QMimeData* OverlayLibraryTile::makeMimeData() const {
    // Created without a parent, so the caller takes ownership.
    auto* mime = new QMimeData();
    writeOverlayTimelineDragPayload(*mime, OverlayTimelineDragPayload{.overlayId = std::string(definition_.id)});
    return mime;
}

void OverlayLibraryTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = QColor::fromRgba(overlayCategoryAccent(definition_.categoryId));
    outline.setAlphaF(0.45f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(QColor::fromRgba(0xFF111827));
    // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the whole
    // outline inside the widget, where it would otherwise be cut in half at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void OverlayLibraryTile::setDragRunner(DragRunner runner) {
    drag_->setDragRunner(std::move(runner));
}

bool OverlayLibraryTile::dragging() const {
    return drag_->dragging();
}

void OverlayLibraryTile::mousePressEvent(QMouseEvent* event) {
    drag_->press(event);
}

void OverlayLibraryTile::mouseMoveEvent(QMouseEvent* event) {
    drag_->move(event);
}

void OverlayLibraryTile::mouseReleaseEvent(QMouseEvent* event) {
    // A click places nothing: only a drag does.
    drag_->release(event);
}

namespace {

// The floating preview of one library drag and the timer that keeps it under the pointer. A drop
// may rebuild the library and take the tile away before the drag returns: the preview and the
// root's hover flag are then still this drag's to put right, which its end does.
class OverlayLibraryDragSession : public QObject {
public:
    OverlayLibraryDragSession(const OverlayDefinition& definition, OverlayPreviewDropHover* dropHover,
                              QWidget* window)
        : hover_(dropHover) {
        // Clears a flag left set by an earlier drag, which would make syncVisibility below hide
        // the new preview from the start.
        resetDropHover(hover_);
        feedback_ = new OverlayLibraryDragFeedback(definition, dropHover, window);
        // Placed first and shown second, so the preview does not flash at the window's corner. The
        // syncVisibility call is also what shows it at all: a child added to a window already on
        // screen stays hidden until then.
        feedback_->follow(QCursor::pos());
        feedback_->syncVisibility();
        // The position is polled about 60 times a second, because during a drag the tile does not
        // get the ordinary mouse moves it could follow.
        follower_.setInterval(16);
        // The feedback is the connection's context object, so the connection ends with it and the
        // raw pointer in the lambda is not used after the widget is gone.
        connect(&follower_, &QTimer::timeout, feedback_.data(),
                [shown = feedback_.data()] { shown->follow(QCursor::pos()); });
        follower_.start();
    }
    ~OverlayLibraryDragSession() override {
        follower_.stop();
        // In that case the guarded pointer is null, and deleting null does nothing.
        delete feedback_.data();  // the window may have taken it down with itself already
        resetDropHover(hover_);
    }
    OverlayLibraryDragFeedback* feedback() const { return feedback_.data(); }

private:
    // Both are guarded pointers, since either object may be destroyed while the drag is still
    // running.
    QPointer<OverlayPreviewDropHover> hover_;
    QPointer<OverlayLibraryDragFeedback> feedback_;
    QTimer follower_;
};

}  // namespace

std::unique_ptr<QObject> OverlayLibraryTile::startDragFeedback() {
    // The feedback becomes a child of the whole window and not of the tile, so it can move outside
    // the library and does not go away with the tile.
    auto session = std::make_unique<OverlayLibraryDragSession>(definition_, dropHover_, window());
    // Kept only for feedback() to return. The pointer turns null by itself when the session
    // deletes the widget.
    feedback_ = session->feedback();
    return session;
}

// --- grid ---------------------------------------------------------------------------------------

OverlayLibraryGrid::OverlayLibraryGrid(StudioState* studio, OverlayPreviewDropHover* dropHover, QWidget* parent)
    : QWidget(parent), studio_(studio), dropHover_(dropHover) {
    setObjectName(QStringLiteral("overlay-library"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height follows from the width through the cell shape, so an enclosing layout has to ask
    // heightForWidth instead of relying on a fixed hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    heading_ = new QLabel(QStringLiteral("Drag an overlay into the timeline"), this);
    heading_->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: rgba(255, 255, 255, 184);"));
    empty_ = new QLabel(QStringLiteral("No overlays available in this category yet."), this);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 166);"));
    refresh();
}

void OverlayLibraryGrid::refresh() {
    // Without a studio the list is empty, which leads to the empty text.
    const std::vector<OverlayDefinition> visible =
        studio_ ? studio_->visibleOverlayDefinitions() : std::vector<OverlayDefinition>();
    std::vector<std::string_view> ids;
    ids.reserve(visible.size());
    for (const OverlayDefinition& definition : visible) {
        // These are views, and shownIds_ keeps them after `visible` is gone. The characters behind
        // an id must therefore outlive this call, or the next comparison would read freed memory.
        ids.push_back(definition.id);
    }
    const double aspect = overlayLibraryCellAspect(studio_ ? studio_->overlayCategoryFilter() : std::nullopt);
    // Model notifications are frequent and mostly leave the library as it is. Returning here keeps
    // the tiles, and with them a drag in progress.
    if (ids == shownIds_ && aspect == cellAspect_ && !tiles_.empty() == !ids.empty()) {
        return;
    }
    cellAspect_ = aspect;
    // When only the cell shape changed, the existing tiles are kept and merely placed again below.
    if (ids != shownIds_) {
        shownIds_ = std::move(ids);
        for (OverlayLibraryTile* tile : tiles_) {
            if (tile->dragging()) {
                // The drag's own loop still runs on this tile: let it end first.
                tile->hide();
                tile->deleteLater();
            } else {
                delete tile;
            }
        }
        // A tile still in its drag is dropped from the list too, so placeTiles no longer counts it
        // even though the widget lives a little longer.
        tiles_.clear();
        for (const OverlayDefinition& definition : visible) {
            auto* tile = new OverlayLibraryTile(definition, dropHover_, this);
            // Children added to a parent that is already visible start out hidden.
            tile->show();
            tiles_.push_back(tile);
        }
    }
    heading_->setVisible(!tiles_.empty());
    empty_->setVisible(tiles_.empty());
    updateGeometry();
    // updateGeometry only tells the layout that the wanted size changed. If the grid keeps its
    // size, no resize event follows, so new tiles have to be placed here.
    placeTiles();
}

int OverlayLibraryGrid::headingHeight() const {
    // The extra 10 px separate the heading from the first row of tiles.
    return heading_->sizeHint().height() + 10;
}

int OverlayLibraryGrid::heightForWidth(int width) const {
    if (tiles_.empty()) {
        return empty_->heightForWidth(width);
    }
    // Must stay in step with placeTiles, or the tiles would not fit the height promised here. With
    // width 288 and aspect 0.93 a cell is (288 - 8) / 2 = 140 wide and 151 high. Five tiles round
    // up to 3 rows, which makes 3 * 151 + 2 * 8 = 469 px below the heading. The lower bound of 1
    // keeps very narrow widths from giving a zero or negative cell.
    const int cellWidth = std::max(1, (width - kGap) / 2);
    const int cellHeight = static_cast<int>(std::lround(cellWidth / cellAspect_));
    const int rows = static_cast<int>((tiles_.size() + 1) / 2);
    return headingHeight() + rows * cellHeight + (rows - 1) * kGap;
}

QSize OverlayLibraryGrid::sizeHint() const {
    return {288, heightForWidth(288)};
}

void OverlayLibraryGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

void OverlayLibraryGrid::placeTiles() {
    if (tiles_.empty()) {
        empty_->setGeometry(0, 0, width(), empty_->heightForWidth(width()));
        return;
    }
    heading_->setGeometry(0, 0, width(), heading_->sizeHint().height());
    const int cellWidth = std::max(1, (width() - kGap) / 2);
    const int cellHeight = static_cast<int>(std::lround(cellWidth / cellAspect_));
    const int top = headingHeight();
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
        // Fills row by row. Index 3 is row 1, column 1: in the 288 px example its tile starts at x
        // = 148 and 159 px below the first row's top.
        const int row = static_cast<int>(index / 2);
        const int column = static_cast<int>(index % 2);
        tiles_[index]->setGeometry(column * (cellWidth + kGap), top + row * (cellHeight + kGap), cellWidth, cellHeight);
    }
}

}  // namespace orvelle
