#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QRectF>
#include <QTransform>

#include "canvas/paint/canvas.h"

namespace orvelle {

// How drawTurned lays a drawing under a rotation with Upright::nearestPixel.
// `step` above 0 (degrees): the kept image is turned once to the painter's angle rounded to a
// multiple of `step` and that turned image is kept too, then laid at the nearest whole device
// pixel like an upright one. Drawings of one shape laid several times per frame at one angle
// (a ladder's rungs) are then turned once per angle rather than once each; the picture moves by
// at most half a step of angle about the drawing's origin and half a pixel.
// `withinClip`: only what the painter's clip of one rectangle lets through is turned and kept,
// for a drawing that turns about a place fixed in the clip (a dial's ring showing its top
// alone); another place or clip keeps another image.
struct SpriteTurning {
    double step = 0.0;
    bool withinClip = false;
};

// `transform` with its turn rounded to a multiple of `stepDegrees`, its scale and the place its
// origin goes kept: for a drawing kept per transform (a label's glow sprite) that turns with the
// frame. A transform that does not turn, or mirrors, shears or scales unevenly, is returned as is.
QTransform turnRoundedToStep(const QTransform& transform, double stepDegrees);

// Drawings that only turn and move from frame to frame (the blurred glow about a tilting vehicle's
// outline), made once upright in device pixels and kept; a frame lays the kept image down under the
// painter's rotation with bilinear sampling rather than drawing and blurring it again. An entry is
// found by a text of the drawing's inputs and the device scale. Bounded, most recently used kept;
// one mutex, since the preview and export threads both draw.
class TurnedSpriteCache {
public:
    // Where a kept image goes when the painter does not turn it: at its exact sub-pixel place
    // (sampled bilinearly), or at the nearest whole device pixel through Qt's own blend, a plain
    // copy per row; a blur a few pixels wide moved by half a pixel changes no level.
    enum class Upright { exact, nearestPixel };

    // `turnedLimit`: how many images turned to a stepped angle (SpriteTurning) are kept beside
    // the upright ones; a turned image spans its drawing's whole turned box (or its clip).
    explicit TurnedSpriteCache(size_t limit, size_t turnedLimit = 0);

    using Turning = SpriteTurning;

    // Draws `draw` (in the painter's own units; nothing it draws may reach past `bounds`, blur
    // included) through a kept image when the painter draws on an image under a rotation, uniform
    // scale and move; false when it does not, and the caller draws directly. Under a clip of one
    // rectangle the kept image is laid inside it; under any other clip Qt lays it.
    // `clip`: the painter's clip as rectangularClipOf gives it, found once by a caller that lays
    // many images under one clip (finding it costs more than laying a small image).
    bool drawTurned(Canvas& canvas, const QRectF& bounds, const std::string& key,
                    const std::function<void(Canvas&)>& draw, Upright upright = Upright::exact,
                    const std::optional<QRect>& clip = std::nullopt, Turning turning = {});

    // Lays `image` with its top-left at device pixel `at` whatever the painter's transform,
    // source-over (added under CompositionMode_Plus) inside a clip of one rectangle, through our
    // own blend where the target is an image of the same premultiplied format; else through Qt.
    static void layAtPixel(QPainter& painter, const QImage& image, const QPoint& at,
                           const std::optional<QRect>& clip = std::nullopt);

    // The device pixels the painter's clip lets through when it is one rectangle (the whole
    // device without a clip), cut as the raster engine cuts it; nothing for another shape.
    static std::optional<QRect> rectangularClipOf(QPainter& painter);

private:
    // A kept image and, per row, the columns from its first pixel with ink to past its last: most
    // of a glow's box is empty at its corners and ends.
    struct Kept {
        QImage image;
        std::vector<std::pair<int, int>> inkRows;
    };
    struct Entry {
        std::string key;
        double scale = 0.0;
        QRectF bounds;
        std::shared_ptr<const Kept> kept;
    };
    // A kept image turned to one stepped angle: `offset` is the device offset of its top-left
    // pixel from the device pixel the drawing's origin lands on.
    struct Turned {
        QImage image;
        std::vector<std::pair<int, int>> inkRows;
        QPoint offset;
    };
    struct TurnedEntry {
        std::shared_ptr<const Kept> from;  // the upright image it was turned from
        long long steps = 0;               // the angle in whole steps
        double step = 0.0;
        std::optional<QRect> window;       // what was turned, as device offsets; all without
        std::shared_ptr<const Turned> turned;
    };

    std::shared_ptr<const Turned> turnedOf(const std::shared_ptr<const Kept>& kept, const QPointF& corner,
                                           double scale, double step, long long steps,
                                           const std::optional<QRect>& window);

    const size_t limit_;
    const size_t turnedLimit_;
    std::mutex mutex_;                   // guards entries_ and turned_
    std::vector<Entry> entries_;         // most recently used first
    std::vector<TurnedEntry> turned_;    // most recently used first
};

}  // namespace orvelle
