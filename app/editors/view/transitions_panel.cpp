/*
 * Builds a side pane of draggable transitions from the catalogue. The panel makes a tile for each
 * entry and puts it in a fixed-ratio cell of a two-column grid. A tile passes its mouse events to
 * a drag source, which is given one callback for the data to carry and one for the picture to
 * show. Hover state lives in the tile and drives both its colours and its preview's animation.
 */
#include "editors/view/transitions_panel.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "editors/view/fixed_ratio_cell.h"
#include "editors/view/panel_layout.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/panel_header.h"
#include "theme/view/tile_drag_source.h"
#include "editors/view/transition_preview.h"
#include "state/model/studio_state.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"
#include "timeline/model/transition_timeline_drag_payload.h"

namespace orvelle {

namespace {

// Passes the length along, so the label needs no terminating zero.
QString transitionEntryLabel(const TransitionCatalogEntry& entry) {
    return QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size()));
}

char16_t transitionEntryGlyph(const TransitionCatalogEntry& entry) {
    using enum TimelineTransitionKind;
    switch (entry.kind) {
        case dipToBlack:
            return theme::glyph::tonality;
        case dipToWhite:
            return theme::glyph::brightness1;
        case additiveDissolve:
            return theme::glyph::flare;
        case wipe:
            return theme::glyph::swapHoriz;  // the switch look
        case push:
            return theme::glyph::doubleArrow;
        // Kinds without a glyph of their own share this one, so a kind added later still gets an
        // icon.
        default:
            return theme::glyph::gradient;
    }
}

}  // namespace

TransitionDragFeedback::TransitionDragFeedback(const TransitionCatalogEntry& entry, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    auto* icon = new QLabel(theme::iconText(transitionEntryGlyph(entry)), this);
    icon->setFont(theme::materialIconFont(15));
    icon->setStyleSheet(QStringLiteral("color: #22D3EE; background: transparent;"));
    auto* label = new QLabel(transitionEntryLabel(entry), this);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: transparent;"));
    row->addWidget(icon);
    row->addWidget(label);
    row->setSizeConstraint(QLayout::SetFixedSize);
}

void TransitionDragFeedback::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(0x1E, 0x29, 0x3B);
    fill.setAlphaF(0.9f);
    painter.setPen(QPen(QColor(0x22, 0xD3, 0xEE), 1));
    painter.setBrush(fill);
    // A 1 px line is centred on its path, so the half-pixel inset keeps it wholly inside the
    // widget: at a width of 100 the outline runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Keeps a reference to the entry, not a copy. The drag callbacks read it long after construction,
// so the entry must outlive the tile.
TransitionTile::TransitionTile(const TransitionCatalogEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry) {
    // The kind's numeric value indexes the name table, so the table must follow the order of the
    // enum. Each name must also end in a zero, since fromLatin1() gets only a pointer.
    const QString kindName =
        QString::fromLatin1(kTimelineTransitionKindNames[static_cast<std::size_t>(entry.kind)].data());
    setObjectName(QStringLiteral("transition-tile-") + kindName);
    setAccessibleName(transitionEntryLabel(entry));
    setCursor(Qt::OpenHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    // 100 × 50 is just a starting size; resizeEvent() replaces it with one fitted to the tile.
    preview_ = new TransitionPreview(entry.kind, false, 100, 50, this);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(preview_, 1, Qt::AlignHCenter);
    label_ = new ElidedTextLabel(transitionEntryLabel(entry), 1, this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: rgba(255, 255, 255, 230); background: transparent;"));
    column->addWidget(label_);
    drag_ = new TileDragSource(
        *this, [this] { return makeMimeData(); },
        [this](QPoint) {
            // The chip is a temporary widget that is never shown: it is sized to its content,
            // drawn into a pixmap and destroyed when the callback returns.
            TransitionDragFeedback feedback(entry_);
            feedback.adjustSize();
            return TileDragSource::DragLook{feedback.grab(), QPoint(0, 0)};
        });
}

// Returns a new object without an owner, so the caller has to take it over.
QMimeData* TransitionTile::makeMimeData() const {
    auto* mime = new QMimeData();
    writeTransitionTimelineDragPayload(*mime, TransitionTimelineDragPayload{entry_.kind});
    return mime;
}

void TransitionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hovered_ ? QColor(0x22, 0xD3, 0xEE) : QColor(0x33, 0x41, 0x55), 1));
    painter.setBrush(hovered_ ? QColor(0x24, 0x33, 0x4A) : QColor(0x1E, 0x29, 0x3B));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void TransitionTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The preview takes the width and whatever height the label leaves.
    const int width = std::max(1, this->width() - 12);
    // Takes off the two 6 px margins, the 6 px gap and the label. A tile of 135 × 100 with a label
    // 16 px high leaves 123 × 66 for the preview. The lower bound of 1 keeps the size positive in
    // a tile smaller than its margins.
    const int height = std::max(1, this->height() - 12 - 6 - label_->sizeHint().height());
    preview_->setFixedSize(width, height);
}

// Acts only on a change, so a repeated enter or leave causes no extra repaint.
void TransitionTile::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        preview_->setAnimate(hovered);
        update();
    }
}

void TransitionTile::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void TransitionTile::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void TransitionTile::mousePressEvent(QMouseEvent* event) {
    drag_->press(event);
}

void TransitionTile::mouseMoveEvent(QMouseEvent* event) {
    drag_->move(event);
}

void TransitionTile::mouseReleaseEvent(QMouseEvent* event) {
    drag_->release(event);
}

TransitionsPanel::TransitionsPanel(StudioState& studio, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("transitions-panel"));
    // The close action holds a reference to the studio, which must therefore outlive the panel.
    header_ = new PanelHeader(
        QStringLiteral("Transitions"), [&studio] { studio.closePanel(); }, {}, this);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    auto* hint = new QLabel(
        QStringLiteral("Drag a transition onto the cut between two clips, or hover a cut and use the + button."),
        content);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 158);"));
    column->addWidget(hint);
    column->addSpacing(12);
    auto* grid = new QGridLayout();
    grid->setSpacing(kGap);
    int index = 0;
    for (const TransitionCatalogEntry& entry : transitionCatalog()) {
        auto* tile = new TransitionTile(entry);
        tiles_.push_back(tile);
        // Fills row by row: index 3 lands in row 1, column 1.
        grid->addWidget(new FixedRatioCell(tile, kTileAspect, content), index / 2, index % 2);
        ++index;
    }
    column->addLayout(grid);
    // Takes up the spare height, so that the grid stays at the top.
    column->addStretch(1);
    layOutPanel(this, header_, content);
}

}  // namespace orvelle
