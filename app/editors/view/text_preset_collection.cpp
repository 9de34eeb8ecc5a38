/*
 * Shows the text presets as a two-column grid of tiles that can be dragged to the timeline. Each
 * tile holds a still preview and, while hovered or focused, an animated one stacked over it. A
 * still first paints only its ground, asks a worker for the full picture and repaints when that
 * comes back on the UI thread. The size in pixels ties these steps together: it tells whether a
 * picture still fits, whether a drawing is already asked for and whether a result is out of date.
 */
#include "editors/view/text_preset_collection.h"

#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "editors/view/animated_ai_text_preview.h"
#include "editors/view/fixed_ratio_cell.h"
#include "theme/view/pane_scroll_area.h"
#include "theme/view/tile_drag_source.h"
#include "text/paint/text_preview_fit.h"
#include "theme/view/elided_text_label.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "util/model/behind_ui_pool.h"

namespace orvelle {

// Mouse events pass through to the tile, which handles hovering and dragging for its whole area.
StaticAiTextPreview::StaticAiTextPreview(const std::string& presetId, TextOverlayData::Ptr data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
    setObjectName(QStringLiteral("text-creation-preview-") + QString::fromStdString(presetId));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

// Runs on the UI thread for picture() and on a worker for paintEvent, so it works from its
// arguments alone and must not touch a widget. The line breaks are settled first, because the
// scale is measured on the broken text.
QImage drawStill(const TextOverlayData::Ptr& data, QSizeF area, QSize pixels, double devicePixelRatio) {
    const TextOverlayData::Ptr fitted = withBalancedPreviewLineBreaks(data, area);
    const double referenceHeight = previewFitScale(*fitted, area);
    const QImage text = aiTextPreviewText(fitted, {StaticAiTextPreview::kStillLocalMs, StaticAiTextPreview::kStillClipMs},
                                          referenceHeight, area, pixels, devicePixelRatio);
    return aiTextPreviewOnGround(aiTextPreviewGround(pixels, area, devicePixelRatio), text, devicePixelRatio);
}

// At least one pixel each way, so a widget with no size yet does not ask for an empty image. A
// width of 101 at a ratio of 1.25 gives 126.25, rounded to 126.
QSize picturePixels(QSize size, double devicePixelRatio) {
    return {std::max(1, qRound(size.width() * devicePixelRatio)), std::max(1, qRound(size.height() * devicePixelRatio))};
}

}  // namespace

bool StaticAiTextPreview::pictureFits(double devicePixelRatio) const {
    // The ratio is checked besides the size: 100 wide at ratio 2 and 200 wide at ratio 1 both need
    // 200 pixels, but the text is drawn differently.
    return picture_.size() == picturePixels(size(), devicePixelRatio) && picture_.devicePixelRatio() == devicePixelRatio;
}

// Draws at once on the calling thread if the kept picture does not fit, unlike paintEvent, which
// leaves the drawing to a worker.
const QImage& StaticAiTextPreview::picture(double devicePixelRatio) {
    if (pictureFits(devicePixelRatio)) {
        return picture_;
    }
    ++drawRuns_;
    picture_ = drawStill(data_, QSizeF(size()), picturePixels(size(), devicePixelRatio), devicePixelRatio);
    return picture_;
}

// A library of presets shows a dozen stills at once: drawn here they held the pane's first frame
// for as long as all their text took. The ground shows at once and each still follows from a
// worker (the text painter draws on any thread, as the export's do). The worker starts once this
// frame is out and runs behind the UI thread, so on a machine of two cores it never shares the
// frame's time with the drawing it only follows.
void StaticAiTextPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double devicePixelRatio = devicePixelRatioF();
    if (pictureFits(devicePixelRatio)) {
        painter.drawImage(QPointF(0, 0), picture_);
        return;
    }
    const QSize pixels = picturePixels(size(), devicePixelRatio);
    const QSizeF area(size());
    painter.drawImage(QPointF(0, 0), aiTextPreviewGround(pixels, area, devicePixelRatio));
    // Repaints while a drawing is under way must not start another. A new size in pixels passes
    // this check and asks for its own.
    if (drawAsked_ && drawingPixels_ == pixels) {
        return;
    }
    drawAsked_ = true;
    drawingPixels_ = pixels;
    ++drawRuns_;
    // The timer is bound to this widget, so nothing starts if the widget is gone by then.
    QTimer::singleShot(0, this, [this, area, pixels, devicePixelRatio] {
        if (drawingPixels_ != pixels) {
            return;  // a later size asked meanwhile; its own start follows
        }
        // The worker gets its own copy of the data pointer and never reads this widget, which may
        // be deleted while it draws. The continuation is bound to the widget and runs on its
        // thread, so it may change members.
        drawing_ = QtConcurrent::run(&behindUiPool(), [data = data_, area, pixels, devicePixelRatio] {
                       niceThisThread();
                       return drawStill(data, area, pixels, devicePixelRatio);
                   }).then(this, [this, devicePixelRatio](const QImage& still) {
            // A result of an earlier size leaves the flag set, because the drawing for the later
            // size is still to come.
            if (still.size() == drawingPixels_) {
                drawAsked_ = false;
            }
            // A size that changed meanwhile asks again at its next paint.
            if (still.size() == picturePixels(size(), devicePixelRatio)) {
                // Kept only if it matches the widget's size now; the repaint then finds a fitting
                // picture and starts no further drawing.
                picture_ = still;
                update();
            }
        });
    });
}

TextCreationPresetTile::TextCreationPresetTile(const TextCreationPreset& preset, QWidget* parent)
    : QWidget(parent), preset_(preset) {
    const QString label = QString::fromStdString(preset.label);
    setObjectName(QStringLiteral("text-creation-preset-") + QString::fromStdString(preset.id));
    setAccessibleName(label + QStringLiteral(" text preset"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    previewSlot_ = new QWidget(this);
    previewSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The still stays in the stack for the tile's whole life; setHovered adds the animated preview
    // beside it and relies on this layout being a QStackedLayout.
    auto* stack = new QStackedLayout(previewSlot_);
    still_ = new StaticAiTextPreview(preset.id, preset.data, previewSlot_);
    stack->addWidget(still_);
    column->addWidget(previewSlot_, 1);
    label_ = new ElidedTextLabel(label, 1, this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: bold; color: #F8FAFC; background: transparent;"));
    column->addWidget(label_);
    drag_ = new TileDragSource(
        *this, [this] { return makeMimeData(); },
        [this](QPoint grabbedAt) {
            // The tile as it stands, scaled to the drag image, held where the pointer took it.
            const QPixmap picture = grab().scaled(kDragImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Scales the grabbed point by the same factors as the picture. With a drag image 120
            // wide, a grab at x 50 on a tile 200 wide lands at 50 * 120 / 200 = 30. The lower
            // bound of 1 keeps a tile without size from dividing by zero.
            const QPoint hotSpot(grabbedAt.x() * kDragImageSize.width() / std::max(1, width()),
                                 grabbedAt.y() * kDragImageSize.height() / std::max(1, height()));
            return TileDragSource::DragLook{picture, hotSpot};
        });
}

// The returned object has no parent, so whoever asks for it takes it over.
QMimeData* TextCreationPresetTile::makeMimeData() const {
    auto* mime = new QMimeData();
    writeOverlayTimelineDragPayload(*mime, OverlayTimelineDragPayload{.overlayId = "textOverlay",
                                                                      .textData = preset_.data,
                                                                      .offsetHint = preset_.placement.offset,
                                                                      .sizeHint = preset_.placement.size});
    return mime;
}

void TextCreationPresetTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = QColor::fromRgba(0xFFF472B6);
    border.setAlphaF(0.55f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(QColor::fromRgba(0xFF111827));
    // The half pixel inset centres the one pixel pen inside the tile; on the bare edge half of the
    // line would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Mouse and focus share this one flag, and the latest event decides: the mouse leaving ends the
// animation even if the tile keeps the focus. The early return keeps a tile that gains both from
// making a second animated preview.
void TextCreationPresetTile::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    auto* stack = static_cast<QStackedLayout*>(previewSlot_->layout());
    if (hovered) {
        animated_ = new AnimatedAiTextPreview(preset_.data, previewSlot_);
        stack->addWidget(animated_);
        stack->setCurrentWidget(animated_);
    } else {
        // The still comes to the front before the animated preview is deleted, so the stack never
        // has its current page removed.
        stack->setCurrentWidget(still_);
        delete std::exchange(animated_, nullptr);
    }
}

void TextCreationPresetTile::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void TextCreationPresetTile::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

// Gives keyboard users the same animated preview that the mouse brings.
void TextCreationPresetTile::focusInEvent(QFocusEvent* event) {
    setHovered(true);
    QWidget::focusInEvent(event);
}

void TextCreationPresetTile::focusOutEvent(QFocusEvent* event) {
    setHovered(false);
    QWidget::focusOutEvent(event);
}

// The base handler is not called here or in the two handlers below, as QWidget's own would ignore
// the event and let it go on to the parent.
void TextCreationPresetTile::mousePressEvent(QMouseEvent* event) {
    drag_->press(event);
}

void TextCreationPresetTile::mouseMoveEvent(QMouseEvent* event) {
    drag_->move(event);
}

void TextCreationPresetTile::mouseReleaseEvent(QMouseEvent* event) {
    drag_->release(event);
}

TextPresetCollection::TextPresetCollection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("text-preset-collection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = paneScrollArea(this);
    scroll->setObjectName(QStringLiteral("text-preset-scroll"));
    // Every widget is made where it stays: inside the studio's styled window a tree moved in when
    // finished is restyled whole, its labels laid out again, and that held the pane's first frame.
    auto* content = new QWidget();
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // after: the scroll area turns it on
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 18);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("Drag an overlay into the timeline"), content);
    heading->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: rgba(255, 255, 255, 184);"));
    column->addWidget(heading);
    column->addSpacing(10);
    auto* grid = new QGridLayout();
    column->addLayout(grid);
    grid->setSpacing(8);
    int index = 0;
    for (const TextCreationPreset& preset : textCreationPresets()) {
        auto* cell = new FixedRatioCell(kCellWidthToHeight, content);
        auto* tile = new TextCreationPresetTile(preset, cell);
        cell->setChild(tile);
        tiles_.push_back(tile);
        // Fills row by row: the preset with index 5 goes to row 2, column 1.
        grid->addWidget(cell, index / 2, index % 2);
        ++index;
    }
    // Takes up spare height below the grid, so the rows stay together at the top.
    column->addStretch(1);
    outer->addWidget(scroll);
}

}  // namespace orvelle
