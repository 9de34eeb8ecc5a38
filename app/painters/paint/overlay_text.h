#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

class Canvas;

enum class OverlayTextAlign { left, centre, right };

// The one anchored one-line text routine of the telemetry overlays: the default face at a weight
// and size, line height 1.0, no width limit. Left-aligned text starts at the anchor's x, centred
// text is centred on it, right-aligned text ends at it; the text box is centred on the anchor's y.
// An anchor or size that is not finite draws nothing.
void paintOverlayText(Canvas& canvas, const QString& text, const QPointF& anchor, OverlayTextAlign align,
                      ArgbColor color, int fontWeight, double fontSize);

// The shared frame of the "Car / Track" cards: s = clamp(h / designHeight, 0.6, 4.0), the whole
// rectangle as a rounded rectangle of radius 12·s in black at `opacity`. Gives s.
double paintOverlayCard(Canvas& canvas, const QSizeF& size, double designHeight, double opacity);

}  // namespace orvelle
