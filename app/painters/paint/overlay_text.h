#pragma once

#include <memory>

#include <QBrush>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

class Canvas;
class CanvasTextLayout;

enum class OverlayTextAlign { left, centre, right };

// The one anchored one-line text routine of the telemetry overlays: the default face at a weight
// and size, line height 1.0, no width limit. Left-aligned text starts at the anchor's x, centred
// text is centred on it, right-aligned text ends at it; the text box is centred on the anchor's y.
// An anchor or size that is not finite draws nothing.
void paintOverlayText(Canvas& canvas, const QString& text, const QPointF& anchor, OverlayTextAlign align,
                      ArgbColor color, int fontWeight, double fontSize);

// The same in two steps, for callers that measure the line before placing it: the layout
// paintOverlayText draws (with extra space between letters, in pixels, where a gauge asks for it),
// then that layout placed on its anchor. A size that is not finite or not positive lays out nothing.
std::shared_ptr<const CanvasTextLayout> overlayTextLayout(const QString& text, ArgbColor color, int fontWeight,
                                                          double fontSize, double letterSpacing = 0.0);
void paintOverlayTextLayout(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& anchor,
                            OverlayTextAlign align);

// The shared frame of the "Car / Track" cards: s = clamp(h / designHeight, 0.6, 4.0), the whole
// rectangle as a rounded rectangle of radius 12·s in black at `opacity`. Gives s.
double paintOverlayCard(Canvas& canvas, const QSizeF& size, double designHeight, double opacity);

// A card filling the canvas: the whole rectangle rounded by `radius`, filled with `fill` and stroked
// in `stroke` (the half of the stroke outside the canvas falls away where the caller clips).
void paintRoundedCard(QPainter& painter, const QSizeF& size, double radius, const QBrush& fill, ArgbColor stroke,
                      double strokeWidth);

}  // namespace orvelle
