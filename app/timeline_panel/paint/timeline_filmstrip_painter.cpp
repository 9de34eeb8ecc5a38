/*
 * Draws one clip's strip in two passes, pictures first and separators after. A strip without an
 * identity, placements or a cache goes to the placeholder painter instead. For the others the
 * painter asks the cache for a picture per placement, using the same time and memory key as the
 * strip's layout, and clips each picture to its tile.
 */
#include "timeline_panel/paint/timeline_filmstrip_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {

// The picture turned by `turns` quarter turns, scaled to cover `tile` and centred on it.
void drawCoveringTile(QPainter& painter, const QImage& picture, const QRectF& tile, int turns) {
    // An odd turn swaps the sides to cover, because the picture is scaled before the painter turns
    // it. A 100 x 56 tile at one turn needs 56 x 100, so a 160 x 90 picture is scaled by 100/90
    // and drawn about 178 x 100.
    const bool sideways = turns % 2 == 1;
    const double tileWidth = sideways ? tile.height() : tile.width();
    const double tileHeight = sideways ? tile.width() : tile.height();
    const double scale = std::max(tileWidth / picture.width(), tileHeight / picture.height());
    const double width = picture.width() * scale;
    const double height = picture.height() * scale;
    // Moving the origin to the centre first makes the turn pivot there; the caller's save and
    // restore undo both changes.
    painter.translate(tile.center());
    painter.rotate(90.0 * turns);
    painter.drawImage(QRectF(-width / 2.0, -height / 2.0, width, height), picture);
}

}  // namespace

void TimelineFilmstripPainter::paint(QPainter& painter, const QRectF& area) const {
    if (area.width() <= 0.0 || area.height() <= 0.0) return;
    if (strip_.identityKey.empty() || strip_.placements.empty() || !cache_) {
        VideoThumbnailPlaceholderPainter(strip_.placeholderSeed).paint(painter, area);
        return;
    }
    // Brings any count into 0 to 3: -1 becomes 3 and 5 becomes 1. A plain remainder would keep -1,
    // which the odd test in drawCoveringTile misses.
    const int turns = ((strip_.quarterTurns % 4) + 4) % 4;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const FilmstripTilePlacement& placement : strip_.placements) {
        const QRectF tile(area.left() + placement.left, area.top(), placement.width, area.height());
        const QRectF visible = tile.intersected(area);
        if (visible.width() <= 0.0 || visible.height() <= 0.0) continue;
        const int64_t timeMs = placement.index * placement.stepMs;
        const QImage* picture = cache_->memoryTile(
            TimelineFilmstripCache::memoryKey(strip_.identityKey, strip_.variant, strip_.tileHeight, timeMs));
        if (!picture) picture = cache_->nearestImage(strip_.identityKey, strip_.tileHeight, timeMs);
        if (!picture) picture = cache_->poster(strip_.identityKey);
        if (!picture || picture->isNull()) continue;
        painter.save();
        painter.setClipRect(visible, Qt::IntersectClip);
        drawCoveringTile(painter, *picture, tile, turns);
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    const QColor separator(0, 0, 0, 90);
    // A separator lies on the first pixel of its tile, so drawing it before the pictures would let
    // them cover it.
    for (const FilmstripTilePlacement& placement : strip_.placements) {
        const double x = placement.left;
        if (x > 0.5 && x < area.width() - 0.5) {
            painter.fillRect(QRectF(area.left() + x, area.top(), 1.0, area.height()), separator);
        }
    }
    painter.restore();
}

}  // namespace orvelle
