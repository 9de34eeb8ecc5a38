/*
 * Draws the header boxes of the timeline's overlay, GPS and video rows and computes the rectangles
 * their parts occupy. Each row painter lays the background first and then adds its label and its
 * icon or tile, since the fill would cover whatever was drawn before it. The geometry derives from
 * the header rectangle passed in, and the painters use the same rectangle functions that callers
 * can ask, so a button or label area matches what is drawn. Nothing is kept between calls, and
 * changes to the painter are undone before each function returns.
 */
#include "timeline_panel/paint/track_header_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/video_track_preview_painter.h"

namespace orvelle {

namespace {
constexpr double kHeaderCornerPx = 6.0;
constexpr double kHeaderGapPx = 26.0;
constexpr double kHeaderLabelGapPx = 7.0;
constexpr double kHeaderRightPaddingPx = 8.0;
constexpr QRgb kHeaderLabelGrey = 0xFF94A3B8;
constexpr QRgb kCreateRowFill = 0xFF0B2447;
constexpr QRgb kHiddenHeaderFill = 0xFF0A0F19;
constexpr QRgb kHeaderIconLight = 0xFFE2E8F0;
constexpr QRgb kGpsTeal = 0xFF5EEAD4;
// alt_route: the font has no plain route glyph.

// A header box, rounded on its left; the create row is dark blue with a cyan right border.
void paintHeaderBackground(QPainter& painter, const QRectF& header, QColor fill, bool createRow) {
    painter.save();
    // The box is drawn 6 px wider than the header and the clip cuts the extra off, which leaves
    // the right corners square: a header from 0 to 120 is rounded as 0 to 126, so its right curves
    // fall outside. Intersecting keeps a clip set by the caller in force.
    painter.setClipRect(header, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(createRow ? QColor(kCreateRowFill) : fill);
    painter.drawRoundedRect(header.adjusted(0, 0, kHeaderCornerPx, 0), kHeaderCornerPx, kHeaderCornerPx);
    painter.restore();
    if (createRow) {
        painter.fillRect(QRectF(header.right() - 1.0, header.top(), 1.0, header.height()),
                         timeline_colors::withAlpha(QColor(timeline_colors::kPlayhead), 0.45));
    }
}

// Up to two lines of bold grey text, vertically centred, the second cut with an ellipsis.
void paintHeaderLabel(QPainter& painter, const QRectF& area, const QString& text, double opacity) {
    // Paddings and tile can use up a narrow header, leaving a zero or negative width here.
    if (area.width() <= 0.0) return;
    const QFont font = trackHeaderLabelFont(painter.font());
    painter.save();
    painter.setFont(font);
    // Multiplied rather than set, so a fade the caller already applied still counts.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setPen(QColor(kHeaderLabelGrey));
    const QFontMetricsF metrics(font);
    // Two wrapped lines offer about twice the width, so a 40 px area cuts the text at 80 px,
    // measured as one line before wrapping.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, area.width() * 2.0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shown);
    painter.restore();
}

void paintGlyph(QPainter& painter, const QRectF& area, char16_t glyph, QColor colour, int pixelSize) {
    painter.save();
    painter.setFont(theme::materialIconFont(pixelSize));
    painter.setPen(colour);
    painter.drawText(area, Qt::AlignCenter, theme::iconText(glyph));
    painter.restore();
}
}  // namespace

QRectF overlayHeaderToggleRect(const QRectF& header) {
    return {header.left() + kTrackHeaderPaddingPx, header.top() + kOverlayHeaderToggleInsetPx,
            kOverlayHeaderToggleSizePx, kOverlayHeaderToggleSizePx};
}

void paintOverlayRowHeader(QPainter& painter, const QRectF& header, const OverlayRowHeader& row) {
    paintHeaderBackground(painter, header, QColor(row.visible ? timeline_colors::kHeader : kHiddenHeaderFill),
                          row.createRow);
    const QString label =
        (row.createRow ? QStringLiteral("Create O%1") : QStringLiteral("O%1")).arg(row.trackIndex + 1);
    // 4 + 26 + 7 puts the label 37 px in, which is 3 px clear of the button that ends at 4 + 30 =
    // 34. The create row keeps the same offset although it has no button.
    const double textLeft = header.left() + kTrackHeaderPaddingPx + kHeaderGapPx + kHeaderLabelGapPx;
    paintHeaderLabel(painter,
                     QRectF(textLeft, header.top(), header.right() - kHeaderRightPaddingPx - textLeft, header.height()),
                     label, row.visible || row.createRow ? 1.0 : 0.5);
    if (row.createRow) return;
    const QRectF toggle = overlayHeaderToggleRect(header);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(timeline_colors::kHeaderButton));
    painter.drawRoundedRect(toggle, kHeaderCornerPx, kHeaderCornerPx);
    painter.restore();
    paintGlyph(painter, toggle, row.visible ? theme::glyph::visibility : theme::glyph::visibilityOff,
               row.visible ? QColor(kHeaderIconLight) : QColor(kHeaderLabelGrey), 15);
}

void paintGpsRowHeader(QPainter& painter, const QRectF& header) {
    paintHeaderBackground(painter, header, QColor(timeline_colors::kGpsHeader), false);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    // The icon starts 8 px in and is 15 px wide, so the text begins at 8 + 15 + 7 = 30 px.
    const double iconLeft = header.left() + kTrackHeaderPaddingPx + 4.0;
    paintGlyph(painter, QRectF(iconLeft, header.top(), 15.0, header.height()), theme::glyph::altRoute, QColor(kGpsTeal),
               15);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor(kGpsTeal));
    painter.drawText(QRectF(iconLeft + 15.0 + kHeaderLabelGapPx, header.top(), 60.0, header.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GPS"));
    painter.restore();
}

// Keeps the family of the base font and replaces only size and weight, so the label follows the
// font set on the painter.
QFont trackHeaderLabelFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    return font;
}

QString videoRowHeaderLabel(int64_t trackIndex, bool createRow) {
    return (createRow ? QStringLiteral("Create V%1") : QStringLiteral("V%1")).arg(trackIndex + 1);
}

namespace {
// The create row's plus tile: narrower than a file's tile and without the gap before it, so that
// "Create V<n>" fits beside it (the row's file tile leaves the label 15 px, room for "V<n>" only).
constexpr double kCreateRowTileWidthPx = 24.0;

QRectF videoRowHeaderTile(const QRectF& header, bool createRow) {
    // Centred vertically; a header shorter than the tile lets it stick out equally above and
    // below.
    const double top = header.center().y() - kVideoTrackPreviewHeightPx / 2.0;
    if (createRow) {
        return QRectF(header.left() + kTrackHeaderPaddingPx, top, kCreateRowTileWidthPx, kVideoTrackPreviewHeightPx);
    }
    return QRectF(header.left() + kTrackHeaderPaddingPx + kHeaderGapPx, top, kVideoTrackPreviewWidthPx,
                  kVideoTrackPreviewHeightPx);
}
}  // namespace

QRectF videoRowHeaderLabelArea(const QRectF& header, bool createRow) {
    // Measured from the tile's right edge, so the label moves with either tile: a create tile ends
    // at 4 + 24 = 28 px and its label starts at 35. The width can turn negative in a narrow
    // header, which paintHeaderLabel skips.
    const double textLeft = videoRowHeaderTile(header, createRow).right() + kHeaderLabelGapPx;
    return QRectF(textLeft, header.top(), header.right() - kHeaderRightPaddingPx - textLeft, header.height());
}

void paintVideoRowHeader(QPainter& painter, const QRectF& header, const VideoRowHeader& row) {
    paintHeaderBackground(painter, header, QColor(timeline_colors::kHeader), row.createRow);
    const QRectF tile = videoRowHeaderTile(header, row.createRow);
    if (row.createRow) {
        NewVideoTrackPreview().paint(painter, tile);
    } else {
        VideoTrackPreview(row.fileName, row.thumbnail).paint(painter, tile);
    }
    const QRectF textArea = videoRowHeaderLabelArea(header, row.createRow);
    // Index 0 gets the badge only as an existing row; as a create row it reads "Create V1" like
    // the others.
    if (row.trackIndex != 0 || row.createRow) {
        paintHeaderLabel(painter, textArea, videoRowHeaderLabel(row.trackIndex, row.createRow), 1.0);
        return;
    }
    // The main row: a cyan star badge and "V1", scaled down to fit the narrow column.
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("V1"));
    const double natural = 16.0 + 4.0 + textWidth;
    // Only ever shrinks: with 15 px of room and a 16 px wide "V1", the natural 36 px are scaled by
    // 15 / 36, about 0.42.
    const double scale = natural > textArea.width() && natural > 0.0 ? textArea.width() / natural : 1.0;
    painter.save();
    // Moving the origin to the left end of the centre line before scaling makes the badge shrink
    // towards that point, so it stays left-aligned and vertically centred. The rectangles below
    // therefore run from -8 to 8.
    painter.translate(textArea.left(), textArea.center().y());
    painter.scale(scale, scale);
    paintGlyph(painter, QRectF(0.0, -8.0, 16.0, 16.0), theme::glyph::star, QColor(timeline_colors::kPlayhead), 16);
    painter.setFont(font);
    painter.setPen(QColor(timeline_colors::kPlayhead));
    painter.drawText(QRectF(20.0, -8.0, textWidth + 2.0, 16.0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("V1"));
    painter.restore();
}

}  // namespace orvelle
