#pragma once

#include <functional>

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_text_layout.h"

namespace orvelle {

class Canvas;

// Drawing steps the snow painters share: round-capped lines, blurred glows and one-line texts.

// A rectangle with fully rounded ends (corner radius half its shorter side).
QPainterPath pillPath(const QRectF& rect);

// A line with round caps (a dot when both ends meet) in a colour.
void drawRoundLine(QPainter& painter, const QPointF& from, const QPointF& to, double width, ArgbColor color);

// What `draw` paints in colours of one `rgb` (their alphas its own), blurred by a Gaussian of `sigma`
// over `bounds` grown by the blur's reach: as that coverage alone, blurred in one channel, where the
// canvas takes it (a raster image, no clip, a blur not made at a reduced size), within a level of
// the blurred layer it is drawn through otherwise.
void drawBlurredInOneColour(Canvas& canvas, const QRectF& bounds, double sigma, ArgbColor rgb,
                            const std::function<void(QPainter&)>& draw);

// The same line through a Gaussian mask blur of `sigma`; only the line's bounds are blurred.
void drawBlurredRoundLine(Canvas& canvas, const QPointF& from, const QPointF& to, double width, ArgbColor color,
                          double sigma);

// A filled circle, and a stroked ring, optionally blurred (sigma 0: sharp).
void drawCircle(Canvas& canvas, const QPointF& centre, double radius, ArgbColor color, double sigma = 0.0);
void drawRing(Canvas& canvas, const QPointF& centre, double radius, double strokeWidth, ArgbColor color,
              double sigma = 0.0);

// A text in the default face at weight 800 with line height 1.0, on one line cut with "…" at
// `maxWidth` (no limit when infinite).
CanvasTextLayout oneLineText(const QString& text, ArgbColor color, double fontSize, double letterSpacing,
                             double maxWidth);

// Draws a layout centred on a point.
void drawCentredText(QPainter& painter, const CanvasTextLayout& layout, const QPointF& centre);

}  // namespace orvelle
