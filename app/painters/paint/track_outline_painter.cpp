/*
 * Draws a track as speed-coloured polylines stretched to the canvas, with a dot for one position
 * on top. Painting finds the bounds of the finite points, maps metres through them, and lays the
 * outline through a shared raster cache or, when that declines, directly with the same drawing
 * routine. The dot is drawn afterwards and stays out of the raster, so a moving position leaves
 * the cached outline usable. Fewer than two points give a fixed loop instead.
 */
#include "painters/paint/track_outline_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"
#include "core/clamp.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

constexpr ArgbColor kSlowColor = 0xFF22C55Eu;
constexpr ArgbColor kFastColor = 0xFFEF4444u;
constexpr ArgbColor kTrackOutlineDotColor = 0xFFF8FAFCu;

// Steps shorter than this (canvas units) are folded into the next one: at any scale an export
// uses they are below a pixel, and a long track has thousands of them.
constexpr double kSmallestStep = 0.25;

// The shorter side over 240, held to 0.6–4.0: 480 by 300 gives 300 / 240 = 1.25, while sides under
// 144 or over 960 stop at the limits.
double scaleFor(const QSizeF& size) {
    return clampDouble(std::min(std::fabs(size.width()), std::fabs(size.height())) / 240.0, 0.6, 4.0);
}

void drawDot(QPainter& painter, const QPointF& centre, double scale) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(kTrackOutlineDotColor));
    painter.drawEllipse(centre, 4.5 * scale, 4.5 * scale);
}

// The outline of a track at one device scale and sub-pixel offset, kept while its list lives.
ListRasterCache& outlineRasters() {
    static ListRasterCache rasters(4);
    return rasters;
}

}  // namespace

// The list is never null after this, so the other methods dereference it unchecked.
TrackOutlinePainter::TrackOutlinePainter(TelemetryTrackPoints trackPoints, const TelemetrySnapshot& snapshot)
    : trackPoints_(trackPoints ? std::move(trackPoints) : emptySharedList<TelemetryTrackPoint>()),
      trackX_(snapshot.trackX),
      trackY_(snapshot.trackY) {}

TrackOutlinePainter::Bounds TrackOutlinePainter::bounds() const {
    Bounds result;
    double maxX = 0.0;
    double maxY = 0.0;
    bool first = true;
    for (const TelemetryTrackPoint& point : *trackPoints_) {
        // A point that is not finite has no place on the canvas and must not widen the bounds.
        if (!std::isfinite(point.xMeters) || !std::isfinite(point.yMeters)) {
            continue;
        }
        // The first finite point seeds all four limits; starting from the zeros above would
        // stretch a track that lies far from the origin.
        if (first) {
            result.minX = maxX = point.xMeters;
            result.minY = maxY = point.yMeters;
            first = false;
            continue;
        }
        result.minX = std::min(result.minX, point.xMeters);
        maxX = std::max(maxX, point.xMeters);
        result.minY = std::min(result.minY, point.yMeters);
        maxY = std::max(maxY, point.yMeters);
    }
    const double spanX = maxX - result.minX;
    const double spanY = maxY - result.minY;
    // An axis with almost no extent, or one that overflows, gets a span of 1 so that map never
    // divides by zero; with equal x values the points all land on the left margin.
    result.spanX = std::fabs(spanX) < 0.01 || !std::isfinite(spanX) ? 1.0 : spanX;
    result.spanY = std::fabs(spanY) < 0.01 || !std::isfinite(spanY) ? 1.0 : spanY;
    return result;
}

QPointF TrackOutlinePainter::map(const Bounds& bounds, double pad, double xMeters, double yMeters, const QSizeF& size) {
    const double nx = (xMeters - bounds.minX) / bounds.spanX;
    const double ny = (yMeters - bounds.minY) / bounds.spanY;
    // Canvas y grows downwards, so ny is turned over: on 240 by 240 with a margin of 12, the
    // lowest y lands at 228 and the highest at 12. Positions outside the bounds are not clamped.
    return QPointF(pad + nx * (size.width() - 2.0 * pad), pad + (1.0 - ny) * (size.height() - 2.0 * pad));
}

QPointF TrackOutlinePainter::mapToCanvas(double xMeters, double yMeters, const QSizeF& size) const {
    // Must use the same margin and bounds as paint, or the answer drifts off the drawn track; each
    // call scans the whole list.
    return map(bounds(), 12.0 * scaleFor(size), xMeters, yMeters, size);
}

void TrackOutlinePainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const double e = scaleFor(size);
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    if (trackPoints_->size() < 2) {
        paintSampleLoop(canvas, size, e);
        canvas.restore();
        return;
    }
    const Bounds b = bounds();
    const double pad = 12.0 * e;
    if (!drawCachedOutline(painter, b, pad, e, size)) {
        drawOutline(painter, b, pad, e, size);
    }
    const QPointF dot = map(b, pad, trackX_, trackY_, size);
    if (std::isfinite(dot.x()) && std::isfinite(dot.y())) {
        drawDot(painter, dot, e);
    }
    canvas.restore();
}

void TrackOutlinePainter::drawOutline(QPainter& painter, const Bounds& b, double pad, double e,
                                      const QSizeF& size) const {
    painter.setBrush(Qt::NoBrush);
    // Consecutive segments of one colour go out as one polyline; the picture is the same as one
    // line per segment with round caps, at a fraction of the cost on long tracks.
    const auto& points = *trackPoints_;
    QPainterPath run;
    ArgbColor runColor = 0;
    QPointF lastAdded;
    QPointF end;
    bool open = false;
    const auto flush = [&] {
        if (open) {
            // Points folded away since the last vertex still count: the run is carried to its true
            // end, where a run of the next colour starts.
            if (end != lastAdded || run.elementCount() == 1) {
                run.lineTo(end);
            }
            painter.setPen(QPen(toQColor(runColor), 5.0 * e, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(run);
        }
        open = false;
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF from = map(b, pad, points[i].xMeters, points[i].yMeters, size);
        const QPointF to = map(b, pad, points[i + 1].xMeters, points[i + 1].yMeters, size);
        // One point that is not finite costs both the segment into it and the one out of it,
        // leaving a gap.
        if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(to.x()) || !std::isfinite(to.y())) {
            flush();
            continue;
        }
        // A segment takes the speed of its starting point, so the last point's speed has no
        // effect.
        const ArgbColor color = lerpColor(kSlowColor, kFastColor, clampDouble(points[i].speedNorm, 0.0, 1.0));
        if (!open || color != runColor) {
            flush();
            run = QPainterPath(from);
            lastAdded = from;
            runColor = color;
            open = true;
        }
        end = to;
        // Measured from the last vertex kept, not the previous point, so tiny steps add up: three
        // steps of 0.1 in a line give 0.1, 0.2 and 0.3, and the third adds a vertex.
        if (QLineF(lastAdded, to).length() >= kSmallestStep) {
            run.lineTo(to);
            lastAdded = to;
        }
    }
    flush();
}

bool TrackOutlinePainter::drawCachedOutline(QPainter& painter, const Bounds& b, double pad, double e,
                                            const QSizeF& size) const {
    return outlineRasters().drawThroughRaster(painter, size, {trackPoints_}, std::string(),
                                              [&](QPainter& raster) { drawOutline(raster, b, pad, e, size); });
}

void TrackOutlinePainter::paintSampleLoop(Canvas& canvas, const QSizeF& size, double scale) const {
    static constexpr QPointF kLoop[] = {{0.08, 0.72}, {0.17, 0.89}, {0.38, 0.92}, {0.72, 0.81},
                                        {0.87, 0.62}, {0.82, 0.38}, {0.68, 0.21}, {0.41, 0.08},
                                        {0.20, 0.16}, {0.11, 0.35}, {0.08, 0.72}};
    const auto place = [&](const QPointF& unit) {
        return QPointF(12.0 + unit.x() * (size.width() - 24.0), 12.0 + unit.y() * (size.height() - 24.0));
    };
    QPainter& painter = canvas.painter();
    // Eleven points, the last equal to the first, make a closed loop of ten segments, coloured
    // from 0.0 to 0.9 of the way to the fast colour.
    for (int i = 0; i < 10; ++i) {
        painter.setPen(
            QPen(toQColor(lerpColor(kSlowColor, kFastColor, i / 10.0)), 5.0 * scale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(place(kLoop[i]), place(kLoop[i + 1]));
    }
    drawDot(painter, place(kLoop[4]), scale);
}

bool TrackOutlinePainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked: previous must be a TrackOutlinePainter.
    const auto& other = static_cast<const TrackOutlinePainter&>(previous);
    return objectChanged(trackPoints_, other.trackPoints_) || numberChanged(trackX_, other.trackX_) ||
           numberChanged(trackY_, other.trackY_);
}

}  // namespace orvelle
