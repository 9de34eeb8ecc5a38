#pragma once

#include <functional>

#include <QPainter>
#include <QRectF>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"

namespace orvelle {

// A blurred layer of one colour. When every pass a layer holds paints in the same colour (a glyph
// filled, then brightened in that colour), the layer is that colour at its alpha alone, so one
// channel blurred in floating point stands for all four blurred in bytes, and the opacity is
// applied with the colour when the pixels are written. The layer's extent, its content, its blur
// (the exact kernel below 2 px, three boxes from there) and its opacity are those of a canvas layer
// with the same paint; only the rounding differs (once at the end instead of after every pass).
//
// `bounds` and the sigmas are in the painter's units, as for Canvas::saveLayer; `rgb` is the
// colour (its alpha left out); `draw` paints the layer's passes through a canvas whose painter maps
// the canvas painter's units, and only their alpha is used. Returns false, drawing nothing, when the canvas cannot take
// it so (no raster image behind it, a clip, a pixel ratio other than 1, a blur wide enough to be made at a reduced
// size, input that is not finite); the caller then draws through an ordinary layer.
bool drawSolidBlurredLayer(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                           ArgbColor rgb, const std::function<void(Canvas&)>& draw);

}  // namespace orvelle
