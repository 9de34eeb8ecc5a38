/*
 * Draws a vertical gauge for how fast height is being lost, and formats the rate as text. On each
 * paint, layoutFor turns the size into a card and a rail, reading samples the descent series at
 * the snapshot's position, and yForRate maps that rate to the marker's height. The ticks use the
 * same mapping and scale maximum as the marker, so the two line up, and the readout pill is placed
 * from the marker's height. Nothing is kept between paints here: the methods are const or static
 * and work from the constructor's inputs.
 */
#include "painters/paint/snow_descent_rate_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "core/number_format.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/snow_paint_helpers.h"

namespace orvelle {

namespace {

constexpr ArgbColor kSnowDescentRateWhite = 0xFFFFFFFFu;
constexpr ArgbColor kSnowDescentRateCyan = 0xFF67E8F9u;
constexpr double kSnowDescentRateMetresPerFoot = 0.3048;
// Below this a rate's text goes through fixed-point formatting; above it, the integer saturates.
constexpr double kLargestFormattedRate = 1e15;

// Linear from zero at the rail's top to scaleMax at its bottom: a rate of 5 on a scale of 10 lands
// halfway down. Rates outside the scale, negative ones included, are pinned to the rail's ends,
// and a scale of 0.001 or less gives the top instead of dividing by almost nothing.
double yForRate(const QRectF& rail, double rate, double scaleMax) {
    const double fraction = scaleMax > 0.001 ? clampDouble(rate / scaleMax, 0.0, 1.0) : 0.0;
    return rail.top() + rail.height() * fraction;
}

CanvasTextLayout rateText(const QString& text, double size, double s, double maxWidth) {
    return oneLineText(text, colorWithOpacity(kSnowDescentRateWhite, 0.98), size, 0.05 * s, maxWidth);
}

}  // namespace

// The unit is converted before rounding, so the decimal is that of the value shown: 10 ft/s is
// 3.048 m/s, fixed to "3.0" and shown as "3 m/s". The fixed text is then split at its point so
// that only the whole part is grouped.
std::string formatDescentRate(double rateFtPerSec, SnowVerticalSpeedUnit unit) {
    const bool metres = unit == SnowVerticalSpeedUnit::metersPerSecond;
    const double value = metres ? rateFtPerSec * kSnowDescentRateMetresPerFoot : rateFtPerSec;
    const char* suffix = metres ? " m/s" : " ft/s";
    // Written as a negated comparison so that NaN, which fails every comparison, leaves here along
    // with the infinities. What gets past has a whole part of at most 16 digits, which std::stoll
    // can parse without overflow.
    if (!(std::abs(value) < kLargestFormattedRate)) {
        return formatGroupedInteger(roundedSaturating(value)) + suffix;
    }
    const std::string fixed = formatFixed(value, 1);
    const std::size_t point = fixed.find('.');
    const std::string whole = fixed.substr(0, point);
    const std::string decimal = point == std::string::npos ? "0" : fixed.substr(point + 1);
    // The sign is carried apart from the number because the whole part of -0.5 is "-0", which
    // would lose its minus once parsed as an integer.
    const bool negative = !whole.empty() && whole.front() == '-';
    const int64_t magnitude = std::stoll(negative ? whole.substr(1) : whole);
    std::string text = (negative ? "-" : "") + formatGroupedInteger(magnitude);
    if (decimal != "0") {
        text += "." + decimal;
    }
    return text + suffix;
}

SnowDescentRatePainter::SnowDescentRatePainter(const TelemetrySnapshot& snapshot,
                                               TelemetryAltitudePoints altitudePoints, SnowVerticalSpeedUnit rateUnit,
                                               GaugeMarkingsSide readoutsSide)
    : snapshot_(snapshot),
      altitudePoints_(std::move(altitudePoints)),
      rateUnit_(rateUnit),
      readoutsSide_(readoutsSide) {}

// With the readout on the right, a 200 by 420 size gives scale 1, a margin of 7, a card from 7 to
// 193 across, and a rail 22 wide starting at x 15. A size too small for the card or rail returns
// the default layout, whose empty card is what paint tests for.
SnowDescentRatePainter::Layout SnowDescentRatePainter::layoutFor(const QSizeF& size, GaugeMarkingsSide readoutsSide) {
    Layout layout;
    if (!drawableSize(size, 2.0)) {
        return layout;
    }
    const double width = size.width();
    const double height = size.height();
    // The scale follows the height alone and stops changing below 189 and above 1680.
    const double s = clampDouble(height / 420.0, 0.45, 4.0);
    const double margin = std::max(6.0 * s, 0.035 * std::min(width, height));
    const QRectF card(margin, margin, std::max(width - 2.0 * margin, 1.0), std::max(height - 2.0 * margin, 1.0));
    if (card.width() <= 6.0 || card.height() <= 12.0) {
        return layout;
    }
    const double railWidth = clampDouble(0.14 * width, 10.0 * s, 22.0 * s);
    const double railLeft =
        readoutsSide == GaugeMarkingsSide::right ? card.left() + 8.0 * s : card.right() - 8.0 * s - railWidth;
    const QRectF rail(railLeft, card.top() + 10.0 * s, railWidth, card.height() - 20.0 * s);
    if (railWidth <= 4.0 || rail.height() <= 8.0) {
        return layout;
    }
    layout.scale = s;
    layout.card = card;
    layout.rail = rail;
    return layout;
}

SnowDescentRatePainter::Reading SnowDescentRatePainter::reading() const {
    const SnowDescentRateSeries::Ptr series = descentRateSeriesFor(altitudePoints_);
    Reading reading;
    reading.rate = sampleSeriesAt(series->timesMs, series->ratesFtPerSec, snapshot_.positionMs);
    // The scale comes from the whole track's peak, not the current rate, so it stays put as the
    // position moves. The peak gets a tenth of headroom and a floor of 4, which keeps a nearly
    // flat track from having a tiny scale; fewer than two points leave it at 10.
    reading.scaleMax = series->pointCount < 2 ? 10.0 : niceCeiling(std::max(1.1 * series->peakRate, 4.0));
    reading.glow = peakGlowIntensity(series->peakRate, reading.rate);
    return reading;
}

// Ticks sit at every half step, and whole steps are major. With a step of 5 and a maximum of 20,
// the values run 0, 2.5, 5 up to 20: nine ticks, five of them major.
std::vector<SnowDescentRatePainter::Tick> SnowDescentRatePainter::ticksFor(const Layout& layout, double scaleMax) {
    std::vector<Tick> ticks;
    const double step = niceTickStep(scaleMax);
    // A scale maximum too large for numbers (altitudes whose differences overflow) has no ticks.
    if (!std::isfinite(step) || !std::isfinite(scaleMax) || !(step > 0.0)) {
        return ticks;
    }
    const double half = step / 2.0;
    // The extra one counts the tick at zero. The small allowance keeps the last tick when rounding
    // puts the division just under a whole number.
    const int64_t count = static_cast<int64_t>(std::floor((scaleMax + 0.0001) / half)) + 1;
    for (int64_t i = 0; i < count && i < 1000; ++i) {
        const double value = static_cast<double>(i) * half;
        if (!(value <= scaleMax + 0.0001)) {
            break;
        }
        const double y = yForRate(layout.rail, value, scaleMax);
        if (y < layout.card.top() - 1.0 || y > layout.card.bottom() + 1.0) {
            continue;
        }
        // A tolerance stands in for an exact test, as the division may not come out whole: 7.5
        // over a step of 5 is 1.5, half away from a whole number, so that tick is minor.
        const double whole = value / step;
        ticks.push_back(Tick{value, y, std::abs(whole - std::round(whole)) <= 0.001});
    }
    return ticks;
}

SnowDescentReadoutLayout SnowDescentRatePainter::layoutRateReadout(const Layout& layout, double markerY,
                                                                   double rate) const {
    const double s = layout.scale;
    const QRectF& card = layout.card;
    const QRectF& rail = layout.rail;
    const bool right = readoutsSide_ == GaugeMarkingsSide::right;
    const double from = right ? rail.right() + 8.0 * s : card.left() + 7.0 * s;
    const double to = right ? card.right() - 7.0 * s : rail.left() - 8.0 * s;
    // The free strip between the rail and the card's far edge. The text may use it less 7 scaled
    // units on each side, the padding the pill adds back below.
    const double avail = clampDouble(to - from, 0.0, card.width());
    const double maxWidth = std::max(avail - 14.0 * s, 8.0);
    const QString text = QString::fromStdString(formatDescentRate(rate, rateUnit_));

    // fitRateText: shrink by 8 % steps to the minimum, then once more in proportion if still too wide.
    const double minimum = std::max(7.8 * s, 7.2);
    double size = std::max(11.2 * s, 10.4);
    // Laid out without a width limit so that width() is the text's natural width. With a limit the
    // text would be cut to an ellipsis and could seem to fit, and the shrinking would stop too
    // early.
    auto build = [&](double fontSize) { return rateText(text, fontSize, s, std::numeric_limits<double>::infinity()); };
    CanvasTextLayout laidOut = build(size);
    // At scale 1 the size goes 11.2, 10.3, 9.48, 8.72, 8.02 and then 7.8, the minimum, stopping as
    // soon as the text fits.
    while (laidOut.width() > maxWidth + 0.01 && size > minimum + 0.01) {
        size = std::max(size * 0.92, minimum);
        laidOut = build(size);
        if (std::abs(size - minimum) <= 0.02) {
            break;
        }
    }
    if (laidOut.width() > maxWidth + 0.01 && laidOut.width() > 0.01) {
        // Text 100 wide at size 7.8 with 80 to fit into drops to 6.24. The size stops at 5.5, so
        // very long text can still be wider than the limit.
        size = clampDouble(maxWidth / laidOut.width() * size, 5.5, size);
        laidOut = build(size);
    }

    const double w0 = clampDouble(avail, 16.0, 40.0);
    // The upper bound is raised to w0 so that it can't fall below the lower one: a strip 10 wide
    // gives w0 of 16 and a pill exactly 16 wide.
    const double width = clampDouble(laidOut.width() + 14.0 * s, w0, std::max(avail, w0));
    const double height = clampDouble(laidOut.height() + 9.0 * s, 16.0, std::max(28.0 * s, 18.0));
    const double left = right ? rail.right() + 8.0 * s : rail.left() - 8.0 * s - width;
    // Centred on the marker but held 3 scaled units inside the card, so near the rail's ends the
    // pill stops while the marker goes on.
    const double top = clampWithinRange(markerY - height / 2.0, card.top() + 3.0 * s, card.bottom() - 3.0 * s - height);
    return SnowDescentReadoutLayout{QRectF(left, top, width, height), laidOut};
}

void SnowDescentRatePainter::paint(Canvas& canvas, const QSizeF& size) const {
    const Layout layout = layoutFor(size, readoutsSide_);
    if (layout.card.isEmpty()) {
        return;
    }
    const double s = layout.scale;
    const QRectF& rail = layout.rail;
    const Reading now = reading();
    const double glow = now.glow;
    const double markerY = yForRate(rail, now.rate, now.scaleMax);
    const double cx = rail.center().x();
    const QPainterPath railPill = pillPath(rail);

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);

    // Rail track, and its glow near the peak.
    painter.setPen(QPen(toQColor(colorWithOpacity(kSnowDescentRateWhite, 0.1)), std::max(1.05 * s, 1.0)));
    painter.setBrush(toQColor(colorWithOpacity(0xFF07101Eu, 0.78)));
    painter.drawPath(railPill);
    if (glow > 0.001) {
        drawBlurredRoundLine(canvas, QPointF(cx, rail.top()), QPointF(cx, rail.bottom()), rail.width() + 7.0 * s * glow,
                             colorWithOpacity(0xFFBFF7FFu, 0.03 + 0.14 * glow), 6.5 * s * (0.55 + glow));
    }

    // Fill down to the marker.
    if (markerY - rail.top() > 0.5) {
        // An inner save, so that the clip to the rail's rounded shape ends with the fill; the
        // ticks and the pill lie outside the rail and would be cut away by it.
        canvas.save();
        canvas.painter().setClipPath(railPill, Qt::IntersectClip);
        // The gradient ends at the marker, not at the rail's bottom, so the full run of colours
        // shows at any fill height.
        QLinearGradient gradient(QPointF(0.0, rail.top()), QPointF(0.0, markerY));
        gradient.setColorAt(0.0, toQColor(colorWithOpacity(0xFFE6FFFBu, 0.7)));
        gradient.setColorAt(0.55, toQColor(colorWithOpacity(kSnowDescentRateCyan, 0.52)));
        gradient.setColorAt(1.0, toQColor(colorWithOpacity(0xFF22D3EEu, 0.72)));
        canvas.painter().fillRect(QRectF(QPointF(rail.left(), rail.top()), QPointF(rail.right(), markerY)), gradient);
        const QPointF marker(cx, markerY);
        // Both ends are the same point, which the round cap turns into a dot centred on the
        // marker.
        drawBlurredRoundLine(canvas, marker, marker, rail.width() + 9.0 * s,
                             colorWithOpacity(kSnowDescentRateWhite, clampDouble(0.05 + 0.22 * glow, 0.0, 0.35)),
                             7.0 * s * (0.6 + glow));
        drawRoundLine(canvas.painter(), QPointF(rail.left() + s, markerY), QPointF(rail.right() - s, markerY),
                      std::max(1.3 * s, 1.2), colorWithOpacity(kSnowDescentRateWhite, 0.72 + 0.18 * glow));
        canvas.restore();
    }

    // Ticks, pointing away from the rail.
    const bool right = readoutsSide_ == GaugeMarkingsSide::right;
    // The ticks start at the rail's side opposite the readout and run into the 8-unit gap before
    // the card's edge, where the major ones take 5.
    const double edge = right ? rail.left() : rail.right();
    const double away = right ? -1.0 : 1.0;
    for (const Tick& tick : ticksFor(layout, now.scaleMax)) {
        const double length = (tick.major ? 5.0 : 2.0) * s;
        drawRoundLine(canvas.painter(), QPointF(edge, tick.y), QPointF(edge + away * length, tick.y),
                      tick.major ? std::max(1.05 * s, 1.0) : std::max(0.95 * s, 1.0),
                      colorWithOpacity(kSnowDescentRateWhite, tick.major ? 0.36 : 0.22));
    }

    // The readout pill.
    const SnowDescentReadoutLayout readout = layoutRateReadout(layout, markerY, now.rate);
    const QRectF& pill = readout.rect;
    const double radius = pill.height() / 2.0;
    QPainter& pen = canvas.painter();
    pen.setPen(QPen(toQColor(colorWithOpacity(kSnowDescentRateCyan, 0.28 + 0.22 * glow)), std::max(1.1 * s, 1.0)));
    pen.setBrush(toQColor(colorWithOpacity(0xFF0F172Au, 0.74 + 0.08 * glow)));
    pen.drawRoundedRect(pill, radius, radius);
    if (glow > 0.001) {
        const QRectF grown = pill.adjusted(-s, -s, s, s);
        // The bounds are one unit larger than the outline on each side, to leave room for the half
        // of the pen's width that falls outside it.
        canvas.drawBlurred(grown.adjusted(-s, -s, s, s), 5.0 * s * (0.55 + glow), [&](QPainter& layer) {
            layer.setPen(QPen(toQColor(colorWithOpacity(kSnowDescentRateWhite, 0.04 + 0.12 * glow)), s));
            layer.setBrush(Qt::NoBrush);
            const double r = grown.height() / 2.0;
            layer.drawRoundedRect(grown, r, r);
        });
    }
    drawCentredText(canvas.painter(), readout.textPainter, pill.center());
    canvas.restore();
}

// The cast relies on the caller passing a painter of this same class. An input added to the
// constructor that alters the picture has to be compared here too, or its change alone would not
// be reported.
bool SnowDescentRatePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const SnowDescentRatePainter&>(previous);
    return numberChanged(snapshot_.positionMs, other.snapshot_.positionMs) ||
           numberChanged(snapshot_.altitudeFt, other.snapshot_.altitudeFt) ||
           objectChanged(altitudePoints_, other.altitudePoints_) || valueChanged(rateUnit_, other.rateUnit_) ||
           valueChanged(readoutsSide_, other.readoutsSide_);
}

}  // namespace orvelle
