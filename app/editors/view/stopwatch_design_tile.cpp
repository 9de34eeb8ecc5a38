/*
 * Draws a selectable row with a live thumbnail on the left, a title in the middle and a check on
 * the right. The thumbnail is a child layer with its own painter, while the frame, title and check
 * come from paintEvent. showData is the one input: it sets the checked state from the clip's data
 * and gives the layer a new painter when the look has changed. sizeHint and paintEvent share the
 * same spacing constants, so they have to change together.
 */
#include "editors/view/stopwatch_design_tile.h"

#include <QPainter>

#include "canvas/view/painter_layer.h"
#include "editors/model/stopwatch_settings_texts.h"
#include "overlays/model/overlay_preview_samples.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "painters/paint/stopwatch_overlay_painter.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kDesignTilePadding = 8;
constexpr int kDesignTileGap = 12;
constexpr int kDesignCheckSize = 18;

}  // namespace

StopwatchDesignTile::StopwatchDesignTile(StopwatchDesign design, QWidget* parent)
    : QAbstractButton(parent), design_(design), thumbnail_(new PainterLayer(this)) {
    setCheckable(true);
    // The project decides what is checked; a click only asks for the design.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setText(QString::fromUtf8(stopwatchDesignTitle(design)));
    setAccessibleName(text());
    thumbnail_->setGeometry(kDesignTilePadding, kDesignTilePadding, kThumbnailWidth, kThumbnailHeight);
    // The thumbnail covers part of the button; without this, clicks on it would not go straight to
    // the tile.
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StopwatchDesignTile::showData(const StopwatchOverlayData& data) {
    const bool selected = data.design() == design_;
    if (isChecked() != selected) {
        setChecked(selected);
    }
    // shown_ is empty before the first call, so that call always builds a painter. The design is
    // left out because a tile's own design is fixed, and marker edits don't count, so they leave
    // the thumbnail's painter in place.
    const bool sameLook = shown_ && shown_->precision() == data.precision() &&
                          shown_->accentColor() == data.accentColor() &&
                          shown_->backgroundOpacity() == data.backgroundOpacity();
    if (!sameLook) {
        // A running stopwatch in this tile's design: the swatch form (one start at 0) at 24.8 s.
        shown_ = swatchStopwatchData(data.copyWith({.design = design_}));
        thumbnail_->setPainter(std::make_shared<const StopwatchOverlayPainter>(shown_, kOverlayPreviewStopwatchTimeMs));
    }
    update();
}

// The check's room is counted even when unchecked, so selecting a tile doesn't change its size. A
// title of width t gives 16 + 76 + 12 + t + 12 + 18 = 134 + t, by 62 + 16 = 78.
QSize StopwatchDesignTile::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {kDesignTilePadding * 2 + kThumbnailWidth + kDesignTileGap + textWidth + kDesignTileGap + kDesignCheckSize,
            kThumbnailHeight + kDesignTilePadding * 2};
}

void StopwatchDesignTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the wider 1.5 px pen, so the outline isn't cut off at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(isChecked() ? QPen(QColor(theme::kPrimary), 1.5) : QPen(QColor(theme::kDivider), 1.0));
    painter.setBrush(QColor(isChecked() ? 0xFF12202E : 0xFF0F1520));
    painter.drawRoundedRect(box, 10, 10);

    const int textLeft = kDesignTilePadding + kThumbnailWidth + kDesignTileGap;
    // The title starts at 8 + 76 + 12 = 96 and stops 30 px before the right edge. At the hinted
    // width of 134 + t the box is t + 8 wide, so the title fits; a narrower tile elides it.
    const QRect textBox(textLeft, 0, width() - textLeft - kDesignCheckSize - kDesignTileGap, height());
    painter.setPen(QColor(theme::kText));
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    if (isChecked()) {
        painter.setFont(theme::materialIconFont(kDesignCheckSize));
        painter.setPen(QColor(theme::kPrimary));
        painter.drawText(QRect(width() - kDesignTilePadding - kDesignCheckSize, 0, kDesignCheckSize, height()),
                         Qt::AlignCenter, theme::iconText(theme::glyph::checkCircle));
    }
}

}  // namespace orvelle
