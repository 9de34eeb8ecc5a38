#include "painters/paint/snow_paint_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainter>
#include <QPen>

#include "canvas/paint/canvas.h"
#include "canvas/paint/kept_text_layouts.h"

namespace orvelle {

namespace {

QRectF lineBounds(const QPointF& from, const QPointF& to, double width) {
    const double half = width / 2.0;
    return QRectF(QPointF(std::min(from.x(), to.x()) - half, std::min(from.y(), to.y()) - half),
                  QPointF(std::max(from.x(), to.x()) + half, std::max(from.y(), to.y()) + half));
}

}  // namespace

QPainterPath pillPath(const QRectF& rect) {
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void drawRoundLine(QPainter& painter, const QPointF& from, const QPointF& to, double width, ArgbColor color) {
    if (!(width > 0.0)) {
        return;
    }
    QPen pen(toQColor(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (from == to) {
        painter.drawPoint(from);
    } else {
        painter.drawLine(from, to);
    }
}

void drawBlurredRoundLine(Canvas& canvas, const QPointF& from, const QPointF& to, double width, ArgbColor color,
                          double sigma) {
    canvas.drawBlurred(lineBounds(from, to, width), sigma,
                       [&](QPainter& painter) { drawRoundLine(painter, from, to, width, color); });
}

void drawCircle(Canvas& canvas, const QPointF& centre, double radius, ArgbColor color, double sigma) {
    if (!(radius > 0.0)) {
        return;
    }
    auto draw = [&](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(color));
        painter.drawEllipse(centre, radius, radius);
    };
    if (sigma > 0.0) {
        canvas.drawBlurred(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), sigma, draw);
    } else {
        draw(canvas.painter());
    }
}

void drawRing(Canvas& canvas, const QPointF& centre, double radius, double strokeWidth, ArgbColor color, double sigma) {
    if (!(radius > 0.0) || !(strokeWidth > 0.0)) {
        return;
    }
    auto draw = [&](QPainter& painter) {
        painter.setPen(QPen(toQColor(color), strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, radius, radius);
    };
    if (sigma > 0.0) {
        const double outer = radius + strokeWidth / 2.0;
        canvas.drawBlurred(QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), sigma, draw);
    } else {
        draw(canvas.painter());
    }
}

CanvasTextLayout oneLineText(const QString& text, ArgbColor color, double fontSize, double letterSpacing,
                             double maxWidth) {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = fontSize;
    style.fontWeight = 800;
    style.letterSpacing = letterSpacing;
    style.height = 1.0;
    TextLayoutOptions options;
    options.maxLines = 1;
    options.overflow = TextOverflow::ellipsis;
    options.maxWidth = std::isfinite(maxWidth) ? std::max(maxWidth, 1.0) : std::numeric_limits<double>::infinity();
    // From the thread's kept layouts: shaped once, and the layouts kept there hold the font engine
    // whose glyph cache a fresh layout every frame lost (its glyphs rendered by FreeType again).
    return *cachedTextLayout(text, style, options);
}

void drawCentredText(QPainter& painter, const CanvasTextLayout& layout, const QPointF& centre) {
    layout.draw(painter, QPointF(centre.x() - layout.width() / 2.0, centre.y() - layout.height() / 2.0));
}

}  // namespace orvelle
