/*
 * Draws the picture of one text style and remembers it. The cached function looks in the bucket
 * for the style's hash and, on a miss, calls the uncached painter and stores what it returns. That
 * painter goes through the same overlay painter that takes ordinary overlay data, with a fixed
 * clip time and frame height.
 */
#include "editors/paint/text_style_preset_tile.h"

#include <unordered_map>
#include <vector>

#include <QPainter>

#include "canvas/paint/canvas.h"
#include "text/paint/text_overlay_painter.h"

namespace orvelle {
namespace {

constexpr double kPresetTileFrameHeight = 260.0;
constexpr TextClipTiming kPresetTileTiming{1000.0, 3000.0};

struct PresetTileCacheEntry {
    TextOverlayStyle style;
    QSize size;
    double devicePixelRatio;
    QImage image;
};

}  // namespace

QImage paintTextStylePresetTile(const TextOverlayStyle::Ptr& style, QSize size, double devicePixelRatio,
                                const QString& text) {
    const QSize pixels(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    QImage image = makeCanvasImage(pixels.width(), pixels.height());
    QPainter painter(&image);
    painter.scale(devicePixelRatio, devicePixelRatio);
    Canvas canvas(painter);
    const auto data = TextOverlayData::defaultOverlay()->copyWith({.content = text.toStdString(), .style = style});
    TextOverlayPainter(data, kPresetTileTiming, kPresetTileFrameHeight).paint(canvas, QSizeF(size));
    painter.end();
    // Set only after painting: QPainter applies an image's own ratio by itself, so on top of
    // scale() a 2x tile would come out at 4x.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QImage cachedTextStylePresetTile(const TextOverlayStyle::Ptr& style, QSize size, double devicePixelRatio) {
    // Touched by the UI thread only: the style tab draws its tiles there.
    static std::unordered_map<std::size_t, std::vector<PresetTileCacheEntry>> cache;
    std::vector<PresetTileCacheEntry>& bucket = cache[valueHash(*style)];
    // The hash only picks the bucket, so the full comparison tells apart styles that collide and
    // the sizes of one style, which share a bucket.
    for (const PresetTileCacheEntry& entry : bucket) {
        if (entry.style == *style && entry.size == size && entry.devicePixelRatio == devicePixelRatio) {
            return entry.image;
        }
    }
    bucket.push_back({*style, size, devicePixelRatio, paintTextStylePresetTile(style, size, devicePixelRatio)});
    return bucket.back().image;
}

}  // namespace orvelle
