/*
 * Lays single-line labels and rounded background cards for overlay painters. A label goes through
 * two steps, a layout and then its placing about an anchor, and callers may take them separately
 * to measure the text between. The overlay card picks a scale from its height, draws itself
 * through a kept raster where it can, and hands the scale back for the caller's own sizes.
 */
#include "painters/paint/overlay_text.h"

#include <cmath>
#include <string>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/paint/list_raster_cache.h"

namespace orvelle {

void paintOverlayText(Canvas& canvas, const QString& text, const QPointF& anchor, OverlayTextAlign align,
                      ArgbColor color, int fontWeight, double fontSize) {
    // An unusable font size yields no layout, and the label is skipped.
    if (const auto layout = overlayTextLayout(text, color, fontWeight, fontSize)) {
        paintOverlayTextLayout(canvas, *layout, anchor, align);
    }
}

std::shared_ptr<const CanvasTextLayout> overlayTextLayout(const QString& text, ArgbColor color, int fontWeight,
                                                          double fontSize, double letterSpacing) {
    if (!std::isfinite(fontSize) || !(fontSize > 0.0)) {
        return nullptr;
    }
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    style.height = 1.0;
    if (letterSpacing != 0.0) {
        style.letterSpacing = letterSpacing;
    }
    TextLayoutOptions options;
    options.maxLines = 1;
    return cachedTextLayout(text, style, options);
}

void paintOverlayTextLayout(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& anchor,
                            OverlayTextAlign align) {
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y())) {
        return;
    }
    // The anchor is the middle of the text's height: a layout 80 wide and 20 high, centred on
    // (200, 50), starts at (160, 40).
    double left = anchor.x();
    if (align == OverlayTextAlign::centre) {
        left -= layout.width() / 2.0;
    } else if (align == OverlayTextAlign::right) {
        left -= layout.width();
    }
    layout.draw(canvas.painter(), QPointF(left, anchor.y() - layout.height() / 2.0));
}

double paintOverlayCard(Canvas& canvas, const QSizeF& size, double designHeight, double opacity) {
    // With a design height of 110, a card 220 high gets 2, and one 55 high gets 0.6 rather than
    // 0.5.
    const double s = clampDouble(size.height() / designHeight, 0.6, 4.0);
    const ArgbColor fill = colorWithOpacity(0xFF000000u, opacity);
    QPainter& painter = canvas.painter();
    painter.save();
    // Set before the raster is asked for, since the raster is drawn with this painter's hints.
    painter.setRenderHint(QPainter::Antialiasing);
    const auto card = [&](QPainter& onto) {
        onto.setPen(Qt::NoPen);
        onto.setBrush(toQColor(fill));
        onto.drawRoundedRect(QRectF(QPointF(0, 0), size), 12.0 * s, 12.0 * s);
    };
    // The same translucent fill on every frame of a size, and most of a card's drawing: on the
    // frames of the preview and the export it is laid from a raster kept per size, shade and place
    // within a pixel (one fill over what lies under it, so the same pixels).
    static ListRasterCache cards(8);
    // With no lists an entry never expires and leaves only when newer ones push it out. Shade and
    // scale must be in the text, as the cache cannot see what the lambda holds.
    if (!cards.drawThroughRaster(painter, size, {}, std::to_string(fill) + "|" + std::to_string(s), card)) {
        card(painter);
    }
    painter.restore();
    return s;
}

void paintRoundedCard(QPainter& painter, const QSizeF& size, double radius, const QBrush& fill, ArgbColor stroke,
                      double strokeWidth) {
    // The stroke is centred on the card's edge, so half its width falls outside the size. Pen and
    // brush stay set afterwards.
    painter.setPen(QPen(toQColor(stroke), strokeWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
}

}  // namespace orvelle
