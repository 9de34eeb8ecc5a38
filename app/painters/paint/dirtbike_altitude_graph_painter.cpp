/*
 * Draws an altitude profile over time, with a cursor at the current instant and optional readouts.
 * paint() takes its geometry from layoutFor, maps time to x across the plot and altitude to y
 * within the narrower band, and thins the points through sampleIndexes before it builds the paths.
 * The area and the line go through a raster cache shared by the painters of this class, while the
 * cursor and the readouts are drawn afresh on top. With fewer than two altitude points, a centred
 * cursor takes the profile's place.
 */
#include "painters/paint/dirtbike_altitude_graph_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/series_value_at.h"

namespace orvelle {

namespace {

constexpr ArgbColor kCursorColor = 0xD667E8F9u;  // 0xFF67E8F9 at alpha 0.84
constexpr ArgbColor kLevelColor = 0x8CFFFFFFu;   // white at alpha 0.55
constexpr ArgbColor kDotColor = 0xFFF8FAFCu;
constexpr ArgbColor kLineColor = 0xE0FFFFFFu;          // white at alpha 0.88
constexpr ArgbColor kAltitudeTextColor = 0xEBFFFFFFu;  // white at alpha 0.92
constexpr ArgbColor kSpeedTextColor = 0xD1FFFFFFu;     // white at alpha 0.82

void drawCursor(QPainter& painter, double x, double y, double top, double bottom, double left, double right,
                double scale) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(kCursorColor), 1.5 * scale, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    painter.setPen(QPen(toQColor(kLevelColor), 1.2 * scale, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(left, y), QPointF(right, y));
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(kDotColor));
    painter.drawEllipse(QPointF(x, y), 4.0 * scale, 4.0 * scale);
}

// Profiles kept while their lists live: a preview and an export of a few graphs at once.
ListRasterCache& profileRasters() {
    static ListRasterCache rasters(4);
    return rasters;
}

}  // namespace

// The clamp gives a fraction past the range the end colour, so 1.3 is the same red as 1. In
// between the hue falls evenly: 0.25 gives 0.75 * 120 = 90°.
ArgbColor speedColor(double fraction) {
    HslColor color;
    color.alpha = 1.0;
    color.hue = (1.0 - clampDouble(fraction, 0.0, 1.0)) * 120.0;
    color.saturation = 0.92;
    color.lightness = 0.58;
    return color.toColor();
}

// A null list is replaced by a shared empty one, so the methods below dereference both lists
// without a null test.
DirtbikeAltitudeGraphPainter::DirtbikeAltitudeGraphPainter(const TelemetrySnapshot& snapshot,
                                                           TelemetryTrackPoints trackPoints,
                                                           TelemetryAltitudePoints altitudePoints, ArgbColor fillColor,
                                                           double fillOpacity, DirtbikeAltitudeFillMode fillMode,
                                                           DirtbikeAltitudeUnit altitudeUnit, SpeedometerUnit speedUnit,
                                                           bool showAltitudeReadout, bool showSpeedReadout)
    : snapshot_(snapshot),
      trackPoints_(trackPoints ? std::move(trackPoints) : emptySharedList<TelemetryTrackPoint>()),
      altitudePoints_(altitudePoints ? std::move(altitudePoints) : emptySharedList<TelemetryAltitudePoint>()),
      fillColor_(fillColor),
      fillOpacity_(fillOpacity),
      fillMode_(fillMode),
      altitudeUnit_(altitudeUnit),
      speedUnit_(speedUnit),
      showAltitudeReadout_(showAltitudeReadout),
      showSpeedReadout_(showSpeedReadout) {}

// The scale is 1 at a height of 140 and held within 0.6 to 4. At 140 the plot is 110 high and the
// inset is max(12, 17.6) = 17.6, which leaves a band of 74.8.
DirtbikeAltitudeGraphPainter::Layout DirtbikeAltitudeGraphPainter::layoutFor(const QSizeF& size) {
    Layout layout;
    const double e = clampDouble(size.height() / 140.0, 0.6, 4.0);
    layout.scale = e;
    layout.plot =
        QRectF(13.0 * e, 14.0 * e, std::max(1.0, size.width() - 26.0 * e), std::max(1.0, size.height() - 30.0 * e));
    const double plotHeight = layout.plot.height();
    double inset = std::max(12.0 * e, 0.16 * plotHeight);
    const double room = std::max(0.0, plotHeight - std::max(24.0 * e, 0.35 * plotHeight));
    // On a low canvas the strips yield to the band. At height 40 the scale is 0.6 and the plot 22
    // high: the inset starts at 7.2, the room is 22 - 14.4 = 7.6, so the inset shrinks to 3.8.
    // With no room it is 0 and the band fills the plot.
    if (2.0 * inset > room) {
        inset = room / 2.0;
    }
    layout.band = layout.plot.adjusted(0.0, inset, 0.0, -inset);
    return layout;
}

// Walks the points at a whole stride: 1000 points on a width of 300 give a stride of 3 and 334
// indexes, while 599 points give a stride of 1 and all stay. The last point is added when the
// stride misses it, so that the profile reaches its end: at width 400 the 1000 points step by 2 up
// to 998, then 999 follows.
std::vector<size_t> DirtbikeAltitudeGraphPainter::sampleIndexes(size_t count, double plotWidth) {
    std::vector<size_t> indexes;
    if (count == 0) {
        return indexes;
    }
    // The width is bounded before the cast, since converting a double that size_t cannot hold is
    // undefined. A width that is not finite counts as 0 and gets the floor of 32, as a narrow plot
    // does.
    const double rounded = std::isfinite(plotWidth) ? std::round(plotWidth) : 0.0;
    const size_t target = std::max<size_t>(32, static_cast<size_t>(clampDouble(rounded, 0.0, 1e9)));
    const size_t step = std::max<size_t>(1, count / target);
    indexes.reserve(count / step + 2);
    for (size_t i = 0; i < count; i += step) {
        indexes.push_back(i);
    }
    if (indexes.back() != count - 1) {
        indexes.push_back(count - 1);
    }
    return indexes;
}

double DirtbikeAltitudeGraphPainter::speedFractionAt(double timeMs) const {
    const std::vector<TelemetryTrackPoint>& points = *trackPoints_;
    if (points.empty()) {
        return 0.0;
    }
    const double fraction = seriesValueAt(
        points.size(), timeMs, [&](std::size_t i) { return points[i].ctsMs; },
        [&](std::size_t i) { return points[i].speedNorm; }, 0.0001);
    return clampDouble(fraction, 0.0, 1.0);
}

// Stops are fractions of the time from the first sample to the last. A stop and its colour are
// pushed together, so both vectors keep the same length and order. The negated comparison on d
// also turns away a NaN span.
std::optional<DirtbikeAltitudeGraphPainter::Gradient> DirtbikeAltitudeGraphPainter::speedGradient(
    const std::vector<TelemetryAltitudePoint>& samples) const {
    if (samples.size() < 2) {
        return std::nullopt;
    }
    const double a = samples.front().ctsMs;
    const double d = samples.back().ctsMs - a;
    if (!(std::fabs(d) >= 0.0001)) {
        return std::nullopt;
    }
    Gradient gradient;
    for (const TelemetryAltitudePoint& sample : samples) {
        double stop = clampDouble((sample.ctsMs - a) / d, 0.0, 1.0);
        // Samples with equal or falling times would break the rise of the stops. Such a stop is
        // moved 0.0005 past the previous one: 0.5 after 0.5 becomes 0.5005. Once the previous stop
        // is 1 there is no space left and the sample is dropped.
        if (!gradient.stops.empty() && stop <= gradient.stops.back()) {
            stop = std::min(1.0, gradient.stops.back() + 0.0005);
            if (stop <= gradient.stops.back()) {
                continue;
            }
        }
        gradient.stops.push_back(stop);
        gradient.colors.push_back(colorWithOpacity(speedColor(speedFractionAt(sample.ctsMs)), fillOpacity_));
    }
    return gradient;
}

QString DirtbikeAltitudeGraphPainter::altitudeText() const {
    if (altitudeUnit_ == DirtbikeAltitudeUnit::meters) {
        return gaugeReadoutInteger(snapshot_.altitudeFt * 0.3048) + QStringLiteral(" m");
    }
    return gaugeReadoutInteger(snapshot_.altitudeFt) + QStringLiteral(" ft");
}

QString DirtbikeAltitudeGraphPainter::speedText() const {
    if (speedUnit_ == SpeedometerUnit::kph) {
        return gaugeReadoutInteger(snapshot_.speedKmh) + QStringLiteral(" kph");
    }
    return gaugeReadoutInteger(snapshot_.speedMph) + QStringLiteral(" mph");
}

void DirtbikeAltitudeGraphPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const Layout layout = layoutFor(size);
    const QRectF& plot = layout.plot;
    const QRectF& band = layout.band;
    const double e = layout.scale;
    if (!(plot.width() > 2.0) || !(plot.height() > 2.0) || !(band.height() > 2.0)) {
        return;
    }
    canvas.save();
    canvas.painter().setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const auto& points = *altitudePoints_;
    if (points.size() < 2) {
        paintPlaceholder(canvas, layout);
        canvas.restore();
        return;
    }

    // The time axis runs between the first and the last point that have a time.
    const auto timed = [](const TelemetryAltitudePoint& point) { return std::isfinite(point.ctsMs); };
    const auto firstTimed = std::find_if(points.begin(), points.end(), timed);
    const auto lastTimed = std::find_if(points.rbegin(), points.rend(), timed);
    const double t0 = firstTimed != points.end() ? firstTimed->ctsMs : 0.0;
    double tSpan = lastTimed != points.rend() ? lastTimed->ctsMs - t0 : 0.0;
    // Equal or missing times would make xAt divide by zero; with a span of 1, a point at t0 lands
    // on the left edge. The test is on the magnitude, so times that fall keep a negative span and
    // (t - t0) / tSpan still runs from 0 to 1.
    if (!(std::fabs(tSpan) >= 0.01)) {
        tSpan = 1.0;
    }
    double minAlt = 0.0;
    double maxAlt = 0.0;
    bool first = true;
    // The range covers all points with a time and an altitude, not just the sampled ones, so the
    // vertical scale does not shift with the stride. A flat track gets a span of 1 and lies along
    // the band's bottom.
    for (const TelemetryAltitudePoint& point : points) {
        if (!std::isfinite(point.altitudeFt) || !std::isfinite(point.ctsMs)) {
            continue;
        }
        minAlt = first ? point.altitudeFt : std::min(minAlt, point.altitudeFt);
        maxAlt = first ? point.altitudeFt : std::max(maxAlt, point.altitudeFt);
        first = false;
    }
    double altSpan = maxAlt - minAlt;
    if (!(std::fabs(altSpan) >= 0.01)) {
        altSpan = 1.0;
    }
    const auto xAt = [&](double t) { return plot.left() + clampDouble((t - t0) / tSpan, 0.0, 1.0) * plot.width(); };
    const auto yAt = [&](double altitude) {
        return band.bottom() - clampDouble((altitude - minAlt) / altSpan, 0.0, 1.0) * band.height();
    };

    QPainter& painter = canvas.painter();
    canvas.save();
    QPainterPath clip;
    clip.addRoundedRect(plot, 8.0 * e, 8.0 * e);
    // The area and the line depend on the lists, the fill and the size only: kept as a raster, so a
    // frame draws one image, the cursor and the readouts.
    const auto drawProfile = [&](QPainter& target) {
        target.setClipPath(clip, Qt::IntersectClip);
        // A point without a time or an altitude has no place on the profile: left out, as the
        // track outline leaves out points without a position (a clamp would draw it at an edge).
        std::vector<TelemetryAltitudePoint> samples;
        for (const size_t index : sampleIndexes(points.size(), plot.width())) {
            if (std::isfinite(points[index].ctsMs) && std::isfinite(points[index].altitudeFt)) {
                samples.push_back(points[index]);
            }
        }
        if (samples.empty()) {
            return;
        }
        QPainterPath line(QPointF(xAt(samples.front().ctsMs), yAt(samples.front().altitudeFt)));
        for (size_t i = 1; i < samples.size(); ++i) {
            line.lineTo(xAt(samples[i].ctsMs), yAt(samples[i].altitudeFt));
        }
        const double firstX = xAt(samples.front().ctsMs);
        const double lastX = xAt(samples.back().ctsMs);
        // The area drops to the plot's bottom, not the band's, so it also fills the strip behind
        // the speed readout. It is a closed copy because stroking it would outline the sides and
        // the floor too; the open line is stroked instead.
        QPainterPath area = line;
        area.lineTo(lastX, plot.bottom());
        area.lineTo(firstX, plot.bottom());
        area.closeSubpath();

        // The slow end's colour stays as the fill in speed mode when the samples give no gradient
        // or span less than half a unit across.
        QBrush fill(toQColor(colorWithOpacity(speedColor(0.0), fillOpacity_)));
        if (fillMode_ == DirtbikeAltitudeFillMode::solid) {
            fill = QBrush(toQColor(colorWithOpacity(fillColor_, fillOpacity_)));
        } else {
            const double x1 = std::min(firstX, lastX);
            const double x2 = std::max(firstX, lastX);
            const auto gradient = speedGradient(samples);
            if (gradient && x2 - x1 >= 0.5) {
                // The gradient runs level, so its y has no effect. For times in order, x and the
                // stops both follow time evenly: a sample a quarter of the way through has stop
                // 0.25 and lies a quarter of the way from x1 to x2.
                const double middle = (plot.top() + plot.bottom()) / 2.0;
                QLinearGradient linear(QPointF(x1, middle), QPointF(x2, middle));
                // Set at once: the stops already rise, and one by one each would be inserted in order.
                QGradientStops stops;
                stops.reserve(static_cast<qsizetype>(gradient->stops.size()));
                for (size_t i = 0; i < gradient->stops.size(); ++i) {
                    stops.append({gradient->stops[i], toQColor(gradient->colors[i])});
                }
                linear.setStops(stops);
                fill = QBrush(linear);
            }
        }
        target.setPen(Qt::NoPen);
        target.setBrush(fill);
        target.drawPath(area);

        target.setBrush(Qt::NoBrush);
        target.setPen(QPen(toQColor(kLineColor), 2.0 * e, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        target.drawPath(line);
    };
    // Whatever changes the look of the profile has to be in this key, the size or the two lists;
    // otherwise a kept raster would be shown for new settings. The snapshot's values stay out, so
    // the raster is reused while the cursor moves.
    const std::string fillKey = std::to_string(fillColor_) + "|" + gaugeKeyNumber(fillOpacity_, 6) + "|" +
                                (fillMode_ == DirtbikeAltitudeFillMode::solid ? "solid" : "speedGradient");
    // The raster carries its own clip: clipping its image again would thin the anti-aliased edges.
    if (profileRasters().drawThroughRaster(painter, size, {altitudePoints_, trackPoints_}, fillKey, drawProfile)) {
        painter.setClipPath(clip, Qt::IntersectClip);
    } else {
        drawProfile(painter);  // leaves the clip set, for the cursor
    }

    // The dot's height comes from the snapshot, not from the profile, so it can lie off the
    // thinned line. The rounded clip still holds here and cuts the dot at the plot's edge; the
    // restore that follows lifts it for the readouts.
    const double x = xAt(snapshot_.positionMs);
    const double y = yAt(snapshot_.altitudeFt);
    drawCursor(painter, x, y, band.top(), band.bottom(), plot.left(), plot.right(), e);
    canvas.restore();

    paintReadouts(canvas, layout, x);
    canvas.restore();
}

void DirtbikeAltitudeGraphPainter::paintReadouts(Canvas& canvas, const Layout& layout, double markerX) const {
    const QRectF& plot = layout.plot;
    const QRectF& band = layout.band;
    const double e = layout.scale;
    if (showAltitudeReadout_) {
        // At height 140 this strip runs from 14 to 31.6 - 4 = 27.6, while the text aims at 22.8,
        // the middle of the space with the gap included. paintReadout then moves it up if it would
        // enter the gap.
        const double gap = std::max(4.0 * e, 0.03 * band.height());
        paintReadout(canvas, plot, kAltitudeTextColor, altitudeText(), plot.top(), band.top() - gap, e, markerX,
                     (plot.top() + band.top()) / 2.0);
    }
    if (showSpeedReadout_) {
        const double gap = std::max(1.0, 2.0 * e);
        paintReadout(canvas, plot, kSpeedTextColor, speedText(), band.bottom() + gap, plot.bottom(), e, markerX,
                     (band.bottom() + gap + plot.bottom()) / 2.0);
    }
}

void DirtbikeAltitudeGraphPainter::paintPlaceholder(Canvas& canvas, const Layout& layout) const {
    const QRectF& band = layout.band;
    const QPointF centre = band.center();
    drawCursor(canvas.painter(), centre.x(), centre.y(), band.top(), band.bottom(), band.left(), band.right(),
               layout.scale);
    paintReadouts(canvas, layout, centre.x());
}

void DirtbikeAltitudeGraphPainter::paintReadout(Canvas& canvas, const QRectF& plot, ArgbColor color,
                                                const QString& text, double stripTop, double stripBottom, double scale,
                                                double markerX, double centreY) const {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = std::max(10.0 * scale, 0.12 * plot.height());
    style.fontWeight = 700;
    style.height = 1.0;
    TextLayoutOptions options;
    options.maxWidth = plot.width();
    options.maxLines = 1;
    options.align = TextAlign::center;
    const auto shared = cachedTextLayout(text, style, options);
    const CanvasTextLayout& layout = *shared;
    // Centred within the maximum width, the line's box starts at its own left.
    const double w = layout.lines().empty() ? layout.width() : layout.lines().front().width;
    const double h = layout.height();
    const double inset = layout.lines().empty() ? 0.0 : layout.lines().front().left;
    // The text follows the marker until it meets an end of the plot and stops there. The inset is
    // taken off when drawing because the layout places the line itself: a line with left 120 that
    // should start at x 200 is drawn from 80.
    const double left = clampDouble(markerX - w / 2.0, plot.left(), plot.right() - w);
    const double limit = stripBottom - h;
    // A text taller than its strip overhangs it equally on both sides: in a strip from 100 to 110,
    // a text 14 high has its limit at 96 and its top at 98, so it ends at 112.
    double top = stripTop <= limit ? clampDouble(centreY - h / 2.0, stripTop, limit) : (stripTop + limit) / 2.0;
    // A readout taller than the plot (canvases 20 to 24 units high) ends at the plot's bottom.
    top = clampDouble(top, plot.top(), plot.bottom() - h);
    layout.draw(canvas.painter(), QPointF(left - inset, top));
}

// Of the snapshot, the four fields that the drawing reads are compared. A further field used in
// paint() has to be added here, or its changes would not ask for a repaint.
bool DirtbikeAltitudeGraphPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const DirtbikeAltitudeGraphPainter&>(previous);
    return numberChanged(snapshot_.positionMs, other.snapshot_.positionMs) ||
           numberChanged(snapshot_.altitudeFt, other.snapshot_.altitudeFt) ||
           numberChanged(snapshot_.speedMph, other.snapshot_.speedMph) ||
           numberChanged(snapshot_.speedKmh, other.snapshot_.speedKmh) || fillColor_ != other.fillColor_ ||
           numberChanged(fillOpacity_, other.fillOpacity_) || fillMode_ != other.fillMode_ ||
           altitudeUnit_ != other.altitudeUnit_ || speedUnit_ != other.speedUnit_ ||
           showAltitudeReadout_ != other.showAltitudeReadout_ || showSpeedReadout_ != other.showSpeedReadout_ ||
           objectChanged(trackPoints_, other.trackPoints_) || objectChanged(altitudePoints_, other.altitudePoints_);
}

}  // namespace orvelle
