#pragma once

#include <functional>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// A glow or soft shadow made once: a shape's coverage blurred in floating point and turned into
// colour as `passes` stacked copies of it would be (alpha 1 − (1 − a)^passes, a the colour's alpha
// times the blurred coverage), quantised only at the end, so no 8-bit step is multiplied into a
// visible ring. `image` is premultiplied RGBA8888 at full device size; `origin` is its top-left
// relative to the device pixel the shape was drawn about.
struct GlowSprite {
    QImage image;
    QPoint origin;
};

// `bounds`: the shape's extent about that pixel in device pixels. `drawCoverage` paints the shape
// opaque; the painter it gets already maps device pixels about the anchor into the (possibly
// reduced) coverage image, so the caller combines its own linear transform onto it. Wide sigmas
// are blurred at blurReductionFor(sigma) (canvas_filters.h). Only the part inside `visible` (same pixels) is made:
// however wide the glow, the image is no larger than what can be seen. No finite positive sigma
// or no bounds gives a null image.
GlowSprite makeGlowSprite(const QRectF& bounds, double sigma, ArgbColor color, int passes, const QRect& visible,
                          const std::function<void(QPainter&)>& drawCoverage);

// As makeGlowSprite for `bounds`, on the reduced grid the glow of `gridBounds` (bounds that hold them)
// is made on: its cells, and so its pixels, are that larger glow's own where only this shape reaches.
// Several shapes of one glow whose reaches never meet are so made one sprite each, each over its own
// extent, and together lay down the pixels of the one sprite of them all (within a level: the
// sampling positions are worked out from another corner).
GlowSprite makeGlowSpriteOnGrid(const QRectF& bounds, const QRectF& gridBounds, double sigma, ArgbColor color,
                                int passes, const QRect& visible, const std::function<void(QPainter&)>& drawCoverage);

// Draws `sprite`, made about device pixel `pixel`, in device pixels whatever the painter's transform.
void drawGlowSprite(QPainter& painter, const QPoint& pixel, const GlowSprite& sprite);

}  // namespace orvelle
