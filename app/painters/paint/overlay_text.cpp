#include "painters/paint/overlay_text.h"

#include <cmath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

void paintOverlayText(Canvas& canvas, const QString& text, const QPointF& anchor, OverlayTextAlign align,
                      ArgbColor color, int fontWeight, double fontSize) {
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()) || !std::isfinite(fontSize) || !(fontSize > 0.0)) {
        return;
    }
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    style.height = 1.0;
    TextLayoutOptions options;
    options.maxLines = 1;
    const auto layout = cachedTextLayout(text, style, options);
    double left = anchor.x();
    if (align == OverlayTextAlign::centre) {
        left -= layout->width() / 2.0;
    } else if (align == OverlayTextAlign::right) {
        left -= layout->width();
    }
    layout->draw(canvas.painter(), QPointF(left, anchor.y() - layout->height() / 2.0));
}

double paintOverlayCard(Canvas& canvas, const QSizeF& size, double designHeight, double opacity) {
    const double s = clampDouble(size.height() / designHeight, 0.6, 4.0);
    QPainter& painter = canvas.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(colorWithOpacity(0xFF000000u, opacity)));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 12.0 * s, 12.0 * s);
    painter.restore();
    return s;
}

}  // namespace orvelle
