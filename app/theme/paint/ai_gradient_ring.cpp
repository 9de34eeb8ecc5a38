/*
 * Paints a rounded ring as two nested rounded shapes, the gradient first and the solid fill over
 * it.
 */
#include "theme/paint/ai_gradient_ring.h"

#include <QPainterPath>

#include <algorithm>

#include "theme/paint/studio_theme.h"

namespace orvelle::theme {

void paintAiGradientRing(QPainter& painter, const QRectF& area, double cornerRadius, const QColor& fill,
                         double borderWidth, double opacity) {
    if (opacity <= 0 || area.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The fade multiplies the opacity the caller already set on the painter; values above 1 count
    // as 1.
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    const double outerRadius = std::min(std::max(cornerRadius, 0.0), std::min(area.width(), area.height()) / 2);
    QPainterPath outer;
    outer.addRoundedRect(area, outerRadius, outerRadius);
    const QRectF inner = area.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
    // One less than the corner radius whatever the border width, then capped by the inner box: a
    // 40 by 20 area with radius 14 and border 1 gets 10 outside and min(13, 9) = 9 inside.
    const double innerRadius =
        std::min(std::min(std::max(cornerRadius - 1, 0.0), std::max(cornerRadius, 0.0)),
                 std::min(inner.width(), inner.height()) / 2);
    QPainterPath innerPath;
    innerPath.addRoundedRect(inner, innerRadius, innerRadius);
    // Opaque, the gradient goes under the whole fill; fading, only under the ring, so it never
    // shows through a half-transparent fill.
    painter.fillPath(opacity < 1 ? outer.subtracted(innerPath) : outer, aiGradient(area));
    painter.fillPath(innerPath, fill);
    painter.restore();
}

}  // namespace orvelle::theme
