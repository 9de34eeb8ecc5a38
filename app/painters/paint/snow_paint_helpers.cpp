#include "painters/paint/snow_paint_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPainter>
#include <QPen>

#include "canvas/paint/canvas.h"
#include "canvas/paint/kept_text_layouts.h"
#include "canvas/paint/path_coverage_fill.h"
#include "canvas/paint/solid_blurred_layer.h"

namespace orvelle {

namespace {

QRectF lineBounds(const QPointF& from, const QPointF& to, double width) {
    const double half = width / 2.0;
    return QRectF(QPointF(std::min(from.x(), to.x()) - half, std::min(from.y(), to.y()) - half),
                  QPointF(std::max(from.x(), to.x()) + half, std::max(from.y(), to.y()) + half));
}

// The outline a round-capped pen of `width` strokes along from → to, as one closed contour: the two
// sides and a half circle about each end (each two quarter arcs as cubics), the shape Qt's stroker
// fills. Ends that meet give the circle a wide pen's point is.
QPainterPath roundLineOutline(const QPointF& from, const QPointF& to, double width) {
    constexpr double kQuarterArc = 0.5522847498;  // a cubic's control distance for a quarter circle
    const double radius = width / 2.0;
    const QPointF along = to - from;
    const double length = std::hypot(along.x(), along.y());
    const QPointF u = length > 1e-9 ? along / length : QPointF(1.0, 0.0);
    const QPointF n(-u.y(), u.x());
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // From centre + radius·a round to centre + radius·b, a and b unit vectors at a right angle.
    const auto quarter = [&](const QPointF& centre, const QPointF& a, const QPointF& b) {
        path.cubicTo(centre + radius * (a + kQuarterArc * b), centre + radius * (b + kQuarterArc * a),
                     centre + radius * b);
    };
    path.moveTo(from + radius * n);
    path.lineTo(to + radius * n);
    quarter(to, n, u);
    quarter(to, u, -n);
    path.lineTo(from - radius * n);
    quarter(from, -n, -u);
    quarter(from, -u, n);
    path.closeSubpath();
    return path;
}

// A circle's outline; `reversed` runs it the other way, so inside a larger one it leaves a hole.
void addCircle(QPainterPath& path, const QPointF& centre, double radius, bool reversed) {
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    path.addPath(reversed ? circle.toReversed() : circle);
}

// The line through Qt's stroker.
void strokeRoundLine(QPainter& painter, const QPointF& from, const QPointF& to, double width, ArgbColor color) {
    QPen pen(toQColor(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (from == to) {
        painter.drawPoint(from);
    } else {
        painter.drawLine(from, to);
    }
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
    if (std::isfinite(width) && fillColourOnImage(painter, roundLineOutline(from, to, width), color)) {
        return;
    }
    strokeRoundLine(painter, from, to, width, color);
}

void drawBlurredInOneColour(Canvas& canvas, const QRectF& bounds, double sigma, ArgbColor rgb,
                            const std::function<void(QPainter&)>& draw) {
    if (drawSolidBlurredLayer(canvas, bounds, sigma, sigma, 1.0, CoveragePasses{rgb & 0xFFFFFFu, {1.0}, {}},
                              [&](Canvas& coverage) { draw(coverage.painter()); })) {
        return;
    }
    canvas.drawBlurred(bounds, sigma, draw);
}

// A blurred shape's coverage is Qt's own, as its blurred layer drew it: under the blur the finer
// edge is not seen, and the picture stays that of the layer.
void drawBlurredRoundLine(Canvas& canvas, const QPointF& from, const QPointF& to, double width, ArgbColor color,
                          double sigma) {
    if (!(width > 0.0)) {
        return;
    }
    drawBlurredInOneColour(canvas, lineBounds(from, to, width), sigma, color,
                           [&](QPainter& painter) { strokeRoundLine(painter, from, to, width, color); });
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
        drawBlurredInOneColour(canvas, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), sigma,
                               color, draw);
        return;
    }
    QPainterPath disc;
    disc.setFillRule(Qt::WindingFill);
    disc.addEllipse(centre, radius, radius);
    if (!fillColourOnImage(canvas.painter(), disc, color)) {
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
        drawBlurredInOneColour(canvas, QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer), sigma,
                               color, draw);
        return;
    }
    // The pen's band: the outer circle, and the inner one run back (a pen wider than the ring's
    // diameter covers its middle, left to Qt).
    if (radius > strokeWidth / 2.0) {
        QPainterPath band;
        band.setFillRule(Qt::WindingFill);
        addCircle(band, centre, radius + strokeWidth / 2.0, false);
        addCircle(band, centre, radius - strokeWidth / 2.0, true);
        if (fillColourOnImage(canvas.painter(), band, color)) {
            return;
        }
    }
    draw(canvas.painter());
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
