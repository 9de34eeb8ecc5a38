#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"

namespace orvelle {

// A linear ramp of opaque colours laid over a layer's solid passes, last, at `opacity`: `from` and
// `to` in the painter's units (the ends padded), `stops` as (position in 0..1, colour), ascending.
struct LayerTint {
    QPointF from;
    QPointF to;
    std::vector<std::pair<double, ArgbColor>> stops;
    double opacity = 0.0;
};

// What a one-shape layer holds: the same shape drawn once per pass, each solid pass in `rgb` at its
// own alpha (0..1, in the order drawn), then the tint when there is one.
struct CoveragePasses {
    ArgbColor rgb = 0;  // alpha left out
    std::vector<double> alphas;
    std::optional<LayerTint> tint;
};

// A blurred layer of one shape. When every pass a layer holds paints the same shape (a glyph filled,
// then brightened, then tinted), the shape's coverage is drawn once and the passes are laid over each
// other from it pixel by pixel, in floating point: the solid passes are one colour at an alpha of
// their own, so one channel blurred stands for all four, and the tint's ramp, which changes slowly
// beside the blur, is applied after its coverage is blurred (within a few levels of blurring the
// tinted pixels). The opacity is applied with the colour when the pixels are written. The layer's
// extent, its blur (the exact kernel below 2 px, three boxes from there) and its opacity are those of
// a canvas layer with the same paint; the rounding differs (once at the end instead of after every
// pass).
//
// `bounds` and the sigmas are in the painter's units, as for Canvas::saveLayer; `drawCoverage` paints
// the shape once, opaque, through a canvas whose painter maps the canvas painter's units, and only its
// alpha is used. Returns false, drawing nothing, when the canvas cannot take it so (no raster image
// behind it, a clip, a pixel ratio other than 1, a blur wide enough to be made at a reduced size, input
// that is not finite); the caller then draws through an ordinary layer.
bool drawSolidBlurredLayer(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                           const CoveragePasses& passes, const std::function<void(Canvas&)>& drawCoverage);

// drawSolidBlurredLayer of a shape that `drawCoverage` would draw as `outline` (in the painter's
// units, filled antialiased by the coverage fill): its coverage is laid straight into bytes by that
// fill's rasteriser, the same bytes the black fill leaves, without an image to draw it on or a
// painter to draw it with. Where the rasteriser does not take the outline, `drawCoverage` draws it.
bool drawSolidBlurredOutline(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                             const CoveragePasses& passes, const QPainterPath& outline,
                             const std::function<void(Canvas&)>& drawCoverage);

}  // namespace orvelle
