/*
 * Draws a fixed map-like illustration, scaled to whatever size it is given. Painting first refuses
 * an empty or non-finite size, then looks up a recorded picture by width and height and replays
 * it; the drawing code runs to make that recording. The drawing goes from back to front, so each
 * layer covers the ones before it: ground, water, park, blocks, roads, route, arrow and frame. Its
 * steps share one painter, and a pen or brush set by one stays in force for the next until
 * replaced.
 */
#include "painters/paint/map_overlay_preview_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_picture.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

namespace {

constexpr ArgbColor kRoadColor = 0x7AFFFFFFu;  // white at alpha 0.48

// The edges are fractions of the canvas, not pixels.
struct Block {
    double left;
    double top;
    double right;
    double bottom;
};

}  // namespace

void drawRoad(Canvas& canvas, const std::vector<QPointF>& points, double width, ArgbColor color) {
    if (points.empty()) {
        return;
    }
    QPainterPath path(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        path.lineTo(points[i]);
    }
    // The pen and the empty brush are left on the painter, so a caller that fills afterwards must
    // set its own.
    QPainter& painter = canvas.painter();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

void MapOverlayPreviewPainter::paint(Canvas& canvas, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0)) {
        return;
    }
    // The picture depends on the size alone: kept per size (a swatch shows a few), replayed through
    // the picture's raster.
    static GaugeStaticLayerCache pictures(8);
    // Both sides belong in the key, since positions follow width and height separately.
    const std::string key = gaugeKeyNumber(w, 3) + "x" + gaugeKeyNumber(h, 3);
    pictures
        .getOrRecord(key,
                     [&] {
                         // The lambdas hold the size by reference, so the recording has to be made
                         // before this call returns.
                         return recordPicture(QRectF(0, 0, w, h),
                                              [&](Canvas& recording) { paintIllustration(recording, size); });
                     })
        ->draw(canvas);
}

void MapOverlayPreviewPainter::paintIllustration(Canvas& canvas, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    // On a canvas of 400 by 200 this is 200, so a road of 0.020 is 4 units wide whichever way the
    // canvas is stretched.
    const double s = std::min(std::fabs(w), std::fabs(h));
    const auto at = [&](double x, double y) { return QPointF(x * w, y * h); };
    const auto points = [&](std::initializer_list<std::pair<double, double>> fractions) {
        std::vector<QPointF> result;
        for (const auto& [x, y] : fractions) {
            result.push_back(at(x, y));
        }
        return result;
    };

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), 0.08 * s, 0.08 * s);
    // Clipping comes before the first fill, so the square ground and the shapes that run to the
    // edges are cut at the rounded corners. The restore at the end lifts the clip.
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(QRectF(0, 0, w, h), toQColor(0xFF162033u));

    QPainterPath band(at(0.64, 0));
    band.cubicTo(at(0.80, 0.22), at(0.68, 0.42), at(1, 0.60));
    band.lineTo(at(1, 1));
    band.lineTo(at(0.58, 1));
    band.cubicTo(at(0.74, 0.78), at(0.56, 0.58), at(0.64, 0));
    band.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(0xFF164E63u));
    painter.drawPath(band);

    // No pen has been set since the water band, so the park and the blocks are filled without an
    // outline.
    const auto patch = points({{0.05, 0.56}, {0.36, 0.48}, {0.48, 0.78}, {0.18, 1}, {0, 1}, {0, 0.67}});
    painter.setBrush(toQColor(0xFF166534u));
    painter.drawPolygon(patch.data(), static_cast<int>(patch.size()));

    painter.setBrush(toQColor(0x12FFFFFFu));  // white at alpha 0.07
    for (const Block& block :
         {Block{0.08, 0.08, 0.26, 0.20}, Block{0.31, 0.10, 0.51, 0.26}, Block{0.10, 0.28, 0.34, 0.44},
          Block{0.43, 0.33, 0.60, 0.45}, Block{0.49, 0.58, 0.65, 0.76}}) {
        painter.drawRoundedRect(QRectF(at(block.left, block.top), at(block.right, block.bottom)), 0.015 * s, 0.015 * s);
    }

    const auto mainRoad = points({{0.02, 0.24}, {0.31, 0.31}, {0.62, 0.26}, {0.98, 0.36}});
    // The wider dark stroke goes down first and shows as a rim of 0.008 of the shorter side along
    // each edge of the road.
    drawRoad(canvas, mainRoad, 0.036 * s, 0x42000000u);  // black at alpha 0.26
    drawRoad(canvas, mainRoad, 0.020 * s, kRoadColor);
    drawRoad(canvas, points({{0.21, 0}, {0.27, 0.28}, {0.25, 0.52}, {0.36, 1}}), 0.024 * s, kRoadColor);
    drawRoad(canvas, points({{0.53, 0}, {0.48, 0.22}, {0.56, 0.48}, {0.50, 1}}), 0.018 * s, kRoadColor);
    drawRoad(canvas, points({{0, 0.66}, {0.28, 0.60}, {0.58, 0.66}, {1, 0.84}}), 0.018 * s, kRoadColor);
    const auto route = points({{0.17, 0.78}, {0.28, 0.62}, {0.45, 0.67}, {0.58, 0.48}, {0.73, 0.51}, {0.84, 0.34}});
    drawRoad(canvas, route, 0.046 * s, 0x70000000u);  // black at alpha 0.44

    // Six points make five segments, so i runs from 0 to 4 and i / 4 from 0 to 1: the first is
    // fully green, the last fully red. The divisor must follow the number of points. Each segment
    // has one flat colour, and the round caps fill the bends.
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        painter.setPen(QPen(toQColor(lerpColor(0xFF22C55Eu, 0xFFEF4444u, static_cast<double>(i) / 4.0)), 0.026 * s,
                            Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(route[i], route[i + 1]);
    }

    painter.save();
    // The origin moves to the route's end before the turn, so the arrow turns about that point.
    // The angle is 0.78 radians, about 44.7 degrees, clockwise because y grows downward.
    painter.translate(route.back());
    painter.rotate(0.78 * 180.0 / std::numbers::pi);
    const double a = 0.05 * s;
    // Before the turn the tip points up. With a shorter side of 200, a is 10: the tip lies 15
    // above the origin, the wings 10 out and 10 below, the notch 4.2 below.
    QPainterPath arrow(QPointF(0, -1.5 * a));
    arrow.lineTo(a, a);
    arrow.lineTo(0, 0.42 * a);
    arrow.lineTo(-a, a);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(0xFF38BDF8u));
    painter.drawPath(arrow);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0.008 * s));
    painter.drawPath(arrow);
    painter.restore();

    // Half the frame's pen is 0.006 of the shorter side, so an inset of 0.008 keeps the straight
    // sides whole inside the clip.
    const double inset = 0.008 * s;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(0xD1FFFFFFu), 0.012 * s));  // white at alpha 0.82
    painter.drawRoundedRect(QRectF(inset, inset, w - 2 * inset, h - 2 * inset), 0.08 * s, 0.08 * s);
    canvas.restore();
}

bool MapOverlayPreviewPainter::shouldRepaint(const CanvasPainter&) const {
    return false;
}

}  // namespace orvelle
