#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace orvelle {

// Strokes that only move from frame to frame, never turning (a tape's ticks sliding past its
// readout): Qt's raster engine strokes each anew, and its rasteriser costs tens of thousands of
// instructions for a tick of a few dozen pixels. Here a stroke is drawn by Qt once per place within
// a device pixel, to a 64th of a pixel (the precision the raster engine holds outline points at),
// kept, and laid at the whole pixel through our own blend. Found by the path's points, the pen,
// the device scale and that place, so nothing else need name it. Bounded; one mutex, since the
// preview and export threads both draw.
class MovedStrokeCache {
public:
    explicit MovedStrokeCache(std::size_t limit);

    // Strokes `path` with `pen` as painter.strokePath would, within a 64th of a pixel of its place:
    // true when it did, through a kept image; false when it does not apply (not an image device, a
    // painter that turns or shears, another blend or opacity, a clip of another shape than one
    // rectangle, a path of curves), and the caller strokes it directly.
    bool stroke(QPainter& painter, const QPainterPath& path, const QPen& pen);

private:
    struct Kept {
        QImage image;
        int left = 0;  // the image's top-left, in device pixels from the pixel the origin lies in
        int top = 0;
    };

    const std::size_t limit_;
    std::mutex mutex_;  // guards kept_
    std::unordered_map<std::string, std::shared_ptr<const Kept>> kept_;
};

// `point` (current coordinates) moved to the nearest place whose device position lies on the raster
// engine's grid of 64ths of a pixel, under a painter that only scales and moves; else `point` as
// it is. A stroke drawn about such a place comes from its kept image exactly as Qt strokes it there
// (its points a 64th off otherwise, a level or a few at its edges); moving it costs at most a
// 128th of a pixel.
QPointF onOutlineGrid(const QPainter& painter, const QPointF& point);

}  // namespace orvelle
