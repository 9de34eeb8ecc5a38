#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace orvelle::theme {

// The AI identity's ring: `area` filled with the AI gradient, then, `borderWidth` inside it, a
// solid `fill`, both rounded with `cornerRadius` (kept within half the shorter side, the inner
// radius one less). `opacity` fades the whole ring, so a selection can ease in.
void paintAiGradientRing(QPainter& painter, const QRectF& area, double cornerRadius, const QColor& fill,
                         double borderWidth = 1, double opacity = 1);

}  // namespace orvelle::theme
