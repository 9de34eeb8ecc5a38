/*
 * Draws the small preview tiles of the video track headers and the cover-scaled picture inside
 * them, keeping no state between calls. Both tile classes lay down the same rounded frame first
 * and a glyph last; the existing-track tile puts the picture and a darkening gradient in between.
 * The public functions save and restore the painter around their own clip and hint changes. The
 * two local helpers do not: they leave pen, brush and font changed and count on the caller's
 * restore.
 */
#include "timeline_panel/paint/video_track_preview_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
constexpr QRgb kTrackPreviewFill = 0xFF0F172A;
constexpr QRgb kTrackPreviewBorder = 0xFF334155;
constexpr QRgb kNewTrackFill = 0xFF0C2A4A;
constexpr QRgb kNewTrackBorder = 0xFF7DD3FC;
constexpr QRgb kTrackPreviewGlyph = 0xFFE2E8F0;
constexpr double kTrackPreviewRadiusPx = 5.0;
constexpr double kTrackPreviewInnerRadiusPx = 3.0;
constexpr double kTrackPreviewInsetPx = 2.0;

void paintTrackPreviewFrame(QPainter& painter, const QRectF& box, QColor fill, QColor border) {
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(fill);
    // The half-pixel inset centres the 1 px pen on whole pixels: in a 56 px wide box the outline
    // runs from 0.5 to 55.5, so its stroke fills exactly the first and last pixel columns.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kTrackPreviewRadiusPx, kTrackPreviewRadiusPx);
}

void paintTrackPreviewGlyph(QPainter& painter, const QRectF& area, char16_t glyph, int pixelSize, QColor colour,
                            Qt::Alignment alignment) {
    painter.setFont(theme::materialIconFont(pixelSize));
    painter.setPen(colour);
    painter.drawText(area, static_cast<int>(alignment), theme::iconText(glyph));
}
}  // namespace

void paintTimelineVideoImage(QPainter& painter, const QRectF& area, const QString& label, const QImage& image) {
    // Returning here also keeps a zero width or height out of the divisions below.
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        VideoThumbnailPlaceholderPainter(label).paint(painter, area);
        return;
    }
    // The larger ratio makes both sides reach the area. A 1920×1080 picture in a 52×30 tile has
    // ratios 0.0271 and 0.0278; the second gives 53.3×30, so about 0.7 px is cut off at the left
    // and right.
    const double scale = std::max(area.width() / image.width(), area.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target(area.center().x() - drawn.width() / 2.0, area.center().y() - drawn.height() / 2.0,
                        drawn.width(), drawn.height());
    painter.save();
    // Intersecting keeps a clip the caller has set, such as the rounded one of the track tile;
    // replacing it would let the picture's square corners show.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void VideoTrackPreview::paint(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintTrackPreviewFrame(painter, box, QColor(kTrackPreviewFill), QColor(kTrackPreviewBorder));
    const QRectF tile =
        box.adjusted(kTrackPreviewInsetPx, kTrackPreviewInsetPx, -kTrackPreviewInsetPx, -kTrackPreviewInsetPx);
    QPainterPath rounded;
    rounded.addRoundedRect(tile, kTrackPreviewInnerRadiusPx, kTrackPreviewInnerRadiusPx);
    // This clip holds until the restore, so it also rounds the shade, which is filled as a plain
    // rectangle.
    painter.setClipPath(rounded, Qt::IntersectClip);
    paintTimelineVideoImage(painter, tile, label_, image_);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    // Alpha 97 of 255 is about 38 % black at the bottom edge, under the light glyph drawn next.
    shade.setColorAt(1.0, QColor(0, 0, 0, 97));
    painter.fillRect(tile, shade);
    paintTrackPreviewGlyph(painter, tile.adjusted(3.0, 3.0, -3.0, -3.0), theme::glyph::movie, 12,
                           QColor(kTrackPreviewGlyph), Qt::AlignRight | Qt::AlignBottom);
    painter.restore();
}

void NewVideoTrackPreview::paint(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintTrackPreviewFrame(painter, box, QColor(kNewTrackFill), QColor(kNewTrackBorder));
    paintTrackPreviewGlyph(painter, box, theme::glyph::add, 18, QColor(kNewTrackBorder), Qt::AlignCenter);
    painter.restore();
}

}  // namespace orvelle
