#pragma once

#include <QPointF>
#include <QString>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

class Canvas;

enum class GaugeTextAlign { left, center, right };

// One line of text in the default face, line height 1.0, no letter spacing, vertically centred on
// `anchor`: left alignment starts at the anchor, right ends there, centre straddles it.
void drawGaugeText(Canvas& canvas, const QString& text, const QPointF& anchor, GaugeTextAlign align, ArgbColor color,
                   double fontSize, int fontWeight);

}  // namespace orvelle
