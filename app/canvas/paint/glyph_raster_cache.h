#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// Solid-colour glyphs at sizes Qt's raster engine no longer caches (64 px and up, where it fills
// every glyph's outline path on every draw), rasterised once per face, size, glyph, quarter-pixel
// position and colour and blitted afterwards. Only under a translation: a scaled, rotated or
// sheared painter still goes through Qt. Kept most recently used first within a byte budget; one
// painting thread owns a cache (forCurrentThread), as glyph runs belong to their thread.
class GlyphRasterCache {
public:
    // Qt caches glyphs below this many device pixels itself.
    static constexpr double kMinPixelSize = 64.0;
    // Larger glyphs (a box scaled far past the frame) are filled as paths clipped to the picture,
    // never rasterised whole: one such glyph would take hundreds of megabytes.
    static constexpr double kMaxPixelSize = 1024.0;
    static constexpr std::size_t kMaxBytes = 48u << 20;

    static GlyphRasterCache& forCurrentThread();

    // True when it drew `runs` at `origin` in `color`; false leaves the drawing to the caller (a
    // transform other than a translation, a small size, a device other than a raster image).
    bool draw(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs, ArgbColor color);
    // Whether `draw` would draw `runs` through this painter.
    static bool takes(const QPainter& painter, const QList<QGlyphRun>& runs);

    std::size_t size() const { return entries_.size(); }

    struct Key {
        QString family;
        QString styleName;
        double pixelSize = 0.0;
        int weight = 0;
        int style = 0;
        quint32 glyph = 0;
        int subX = 0;  // quarter pixels
        int subY = 0;
        ArgbColor color = 0;
        // The raster's own format: the one of the image it is drawn on (keptImageFormatFor), so
        // the raster engine blends it as it is instead of converting it at every glyph.
        int format = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

private:
    struct Raster {
        QImage image;   // premultiplied, in the colour
        QPoint offset;  // top-left relative to the glyph's whole-pixel position
    };
    using Entry = std::pair<Key, Raster>;

    const Raster& rasterFor(const QRawFont& font, const Key& key);

    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
    std::size_t bytes_ = 0;
};

}  // namespace orvelle
