/*
 * Draws runs of large glyphs by laying kept rasters at whole device pixels, and fills an outline
 * only when no matching raster is held. draw first asks takes, then splits each glyph's device
 * position into a whole pixel and a quarter step: the step goes into the key, the whole pixel into
 * the blit. The list holds the rasters in order of use, the index points into it and the byte
 * count follows both, so the three have to change together.
 */
#include "canvas/paint/glyph_raster_cache.h"

#include <cmath>
#include <functional>

#include <QPaintEngine>
#include <QPainterPath>
#include <QRawFont>

#include "canvas/paint/canvas.h"

namespace orvelle {
namespace {

// Glyphs are placed to a quarter of a pixel on both axes, as Qt places its own cached glyphs.
constexpr int kGlyphRasterSubpixelSteps = 4;

std::size_t glyphRasterHashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// A whole pixel and the quarter-pixel step of one coordinate.
std::pair<int, int> glyphRasterSplit(double coordinate) {
    // Rounding to steps first lets a carry reach the whole pixel: 10.9 gives 44 steps, so pixel 11
    // and step 0. The floor keeps the step in 0 to 3 below zero too: -0.3 gives -1 step, so pixel
    // -1 and step 3.
    const double steps = std::round(coordinate * kGlyphRasterSubpixelSteps);
    const auto whole = static_cast<int>(std::floor(steps / kGlyphRasterSubpixelSteps));
    return {whole, static_cast<int>(steps) - whole * kGlyphRasterSubpixelSteps};
}

}  // namespace

std::size_t GlyphRasterCache::KeyHash::operator()(const Key& key) const {
    std::size_t seed = qHash(key.family);
    seed = glyphRasterHashCombine(seed, qHash(key.styleName));
    seed = glyphRasterHashCombine(seed, std::hash<double>()(key.pixelSize));
    seed =
        glyphRasterHashCombine(seed, static_cast<std::size_t>(key.weight) * 31u + static_cast<std::size_t>(key.style));
    seed = glyphRasterHashCombine(seed, key.glyph);
    // Both steps lie in 0 to 3, so the factor 8 keeps the pairs apart: (2, 1) gives 17 and (1, 2)
    // gives 10.
    seed = glyphRasterHashCombine(seed, static_cast<std::size_t>(key.subX * 8 + key.subY));
    seed = glyphRasterHashCombine(seed, static_cast<std::size_t>(key.format));
    return glyphRasterHashCombine(seed, key.color);
}

GlyphRasterCache& GlyphRasterCache::forCurrentThread() {
    thread_local GlyphRasterCache cache;
    return cache;
}

bool GlyphRasterCache::takes(const QPainter& painter, const QList<QGlyphRun>& runs) {
    if (painter.deviceTransform().type() > QTransform::TxTranslate || painter.paintEngine() == nullptr ||
        painter.paintEngine()->type() != QPaintEngine::Raster ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    for (const QGlyphRun& run : runs) {
        // One unsuitable run refuses the whole list, so a text is not left half drawn. Decorated
        // runs are refused because draw lays glyphs only and would drop their lines.
        if (run.rawFont().pixelSize() < kMinPixelSize || run.rawFont().pixelSize() > kMaxPixelSize || run.overline() ||
            run.underline() || run.strikeOut()) {
            return false;
        }
    }
    return true;
}

bool GlyphRasterCache::draw(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs, ArgbColor color) {
    if (!takes(painter, runs)) {
        return false;
    }
    const QTransform device = painter.deviceTransform();
    // Mapped before the transform is reset below, since from there on the painter works in device
    // pixels.
    const QPointF at = device.map(origin);
    const QImage::Format rasterFormat = keptImageFormatFor(painter);
    painter.save();
    painter.resetTransform();
    // At whole device pixels the hint changes nothing, but under it the raster engine blends each
    // glyph through its generic path and fill threads (see drawImageAtDevicePixel).
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        Key key{font.familyName(), font.styleName(), font.pixelSize(), font.weight(), static_cast<int>(font.style())};
        key.color = color;
        key.format = static_cast<int>(rasterFormat);
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const QPointF position = at + positions[i];
            const auto [x, subX] = glyphRasterSplit(position.x());
            const auto [y, subY] = glyphRasterSplit(position.y());
            key.glyph = indexes[i];
            key.subX = subX;
            key.subY = subY;
            const Raster& raster = rasterFor(font, key);
            // A glyph without an outline, such as a space, has a null image; its entry is kept all
            // the same, so the outline is not asked for again.
            if (!raster.image.isNull()) {
                painter.drawImage(QPoint(x, y) + raster.offset, raster.image);
            }
        }
    }
    painter.restore();
    return true;
}

const GlyphRasterCache::Raster& GlyphRasterCache::rasterFor(const QRawFont& font, const Key& key) {
    if (auto found = index_.find(key); found != index_.end()) {
        // Splicing moves the node without invalidating its iterator, so the index needs no update.
        entries_.splice(entries_.begin(), entries_, found->second);
        return entries_.front().second;
    }
    Raster raster;
    QPainterPath path = font.pathForGlyph(key.glyph);
    // Overlapping contours (Inter's joined strokes) stay filled only under the winding rule, as Qt
    // fills the glyphs it draws as paths.
    path.setFillRule(Qt::WindingFill);
    path.translate(static_cast<double>(key.subX) / kGlyphRasterSubpixelSteps,
                   static_cast<double>(key.subY) / kGlyphRasterSubpixelSteps);
    const QRect bounds = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    // The widened rectangle of an empty outline is still 2 by 2 pixels, so the path itself has to
    // be tested.
    if (!path.isEmpty() && bounds.isValid()) {
        raster.image = QImage(bounds.size(), static_cast<QImage::Format>(key.format));
        raster.image.fill(Qt::transparent);
        raster.offset = bounds.topLeft();
        QPainter painter(&raster.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-bounds.left(), -bounds.top());
        painter.fillPath(path, toQColor(key.color));
    }
    bytes_ += static_cast<std::size_t>(raster.image.sizeInBytes()) + sizeof(Entry);
    entries_.emplace_front(key, std::move(raster));
    index_[key] = entries_.begin();
    // The newest entry stays even when it alone exceeds the budget, as the reference returned
    // below points at it. That reference is to be used before the next call, which may evict the
    // entry.
    while (bytes_ > kMaxBytes && entries_.size() > 1) {
        bytes_ -= static_cast<std::size_t>(entries_.back().second.image.sizeInBytes()) + sizeof(Entry);
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
    return entries_.front().second;
}

}  // namespace orvelle
