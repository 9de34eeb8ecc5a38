#include "painters/paint/overlay_text.h"

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

void drawGaugeText(Canvas& canvas, const QString& text, const QPointF& anchor, GaugeTextAlign align, ArgbColor color,
                   double fontSize, int fontWeight) {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    style.height = 1.0;
    const auto layout = cachedTextLayout(text, style, TextLayoutOptions());
    const double width = layout->width();
    double x = anchor.x();
    if (align == GaugeTextAlign::right) {
        x -= width;
    } else if (align == GaugeTextAlign::center) {
        x -= width / 2.0;
    }
    layout->draw(canvas.painter(), QPointF(x, anchor.y() - layout->height() / 2.0));
}

}  // namespace orvelle
