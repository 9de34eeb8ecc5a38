/*
 * Draws a rider's descent as a vertical rail filled from the top down to a marker at the current
 * altitude, with glows, a short burst on reaching high speed, a trail and text pills beside it.
 * paint first has frameFor work out a Frame holding layout, smoothed altitude, marker row, speed
 * colour and burst, and the later drawing steps read that one Frame, so they agree with each
 * other. Altitude ranges and the rail's image are kept per thread between frames. The rail and
 * marker are drawn inside the card's clip, the readouts and drop counter after it is lifted.
 */
#include "painters/paint/snow_descent_rail_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "core/weak_key_map.h"
#include "core/sine_hash.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/snow_paint_helpers.h"

namespace orvelle {

namespace {

constexpr ArgbColor kSnowDescentRailWhite = 0xFFFFFFFFu;
constexpr ArgbColor kIce = 0xFFBFF7FFu;
constexpr ArgbColor kSnowDescentRailCyan = 0xFF67E8F9u;
constexpr ArgbColor kSnowDescentRailNearWhite = 0xFFE6FFFBu;
constexpr ArgbColor kSnowDescentRailAmber = 0xFFF59E0Bu;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kBurstMs = 450.0;

// Turns a null list into an empty one, so callers can loop or ask for size() without a null test.
// The result is a reference, so the list must outlive its use.
const std::vector<TelemetryTrackPoint>& listOf(const TelemetryTrackPoints& list) {
    return list ? *list : *emptySharedList<TelemetryTrackPoint>();
}
const std::vector<TelemetryAltitudePoint>& listOf(const TelemetryAltitudePoints& list) {
    return list ? *list : *emptySharedList<TelemetryAltitudePoint>();
}

// When valid is false the two altitudes may be equal or infinite, so readers have to test it
// first. When it is true they differ by more than 0.01, and yForAltitude can divide by their
// difference.
struct AltitudeRange {
    double minAlt = 0.0;
    double maxAlt = 0.0;
    bool valid = false;
};

AltitudeRange rangeOf(const std::vector<TelemetryAltitudePoint>& points) {
    AltitudeRange range;
    if (points.empty()) {
        return range;
    }
    // Starting from opposite infinities lets the first real altitude set both ends. A NaN altitude
    // loses both comparisons and is passed over; if every one is NaN, span stays at minus infinity
    // and the isfinite test below rejects the range.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& point : points) {
        low = std::min(low, point.altitudeFt);
        high = std::max(high, point.altitudeFt);
    }
    range.minAlt = low;
    range.maxAlt = high;
    const double span = high - low;
    // Altitudes that are not numbers leave the range unusable, never a NaN position.
    range.valid = points.size() >= 2 && std::isfinite(span) && std::abs(span) > 0.01;
    return range;
}

// The range of a list, found once per list: a one-hour ride is scanned whole for it, and every
// frame's painter asks again. Each painting thread keeps its own.
AltitudeRange keptRangeOf(const TelemetryAltitudePoints& list) {
    if (!list) {
        return rangeOf({});
    }
    // Ranges are looked up by list object, not by content, so a list changed in place after its
    // first lookup would still give its old range. New data needs a new list.
    thread_local WeakKeyMap<const std::vector<TelemetryAltitudePoint>, AltitudeRange> ranges;
    if (const AltitudeRange* found = ranges.find(list)) {
        return *found;
    }
    return ranges.insertOrAssign(list, rangeOf(*list));
}

}  // namespace

ArgbColor snowSpeedColor(double speedFraction) {
    const double v = clampDouble(speedFraction, 0.0, 1.0);
    if (v < 0.5) {
        return lerpColor(kSnowDescentRailCyan, kSnowDescentRailNearWhite, v / 0.5);
    }
    return lerpColor(kSnowDescentRailNearWhite, kSnowDescentRailAmber, (v - 0.5) / 0.5);
}

SnowDescentRailPainter::Options SnowDescentRailPainter::Options::from(const AviationOverlaySettings& settings) {
    // The values go in by position and many neighbours are switches, so a swapped pair would still
    // compile and quietly exchange two settings. Keep this order in step with Options.
    return Options{settings.snowDescentRailSpeedUnit(),           settings.snowDescentRailAltitudeUnit(),
                   settings.snowDescentRailShowSpeedReadout(),    settings.snowDescentRailShowAltitudeReadout(),
                   settings.snowDescentRailVisualIntensity(),     settings.snowDescentRailReadoutsSide(),
                   settings.snowDescentRailShowTopSpeedBurst(),   settings.snowDescentRailShowVertDropCounter(),
                   settings.snowDescentRailShowSnowSprayTail(),   settings.snowDescentRailShowTerrainEnergyGlow(),
                   settings.snowDescentRailShowDifficultyZones(), settings.snowDescentRailShowLiftLineGates()};
}

// The values of one paint call, filled in by frameFor. While drawable is false the other members
// hold defaults, and paint returns without using them.
struct SnowDescentRailPainter::Frame {
    Layout layout;
    double s = 1.0;
    double intensity = 0.0;
    double cx = 0.0;
    AltitudeRange range;
    double currentAlt = 0.0;
    double markerY = 0.0;
    double speed = 0.0;
    ArgbColor speedColor = kSnowDescentRailCyan;
    Burst burst;
    bool drawable = false;

    // Higher altitudes map to smaller y. With a range of 8000 to 10000 ft and a rail from y 100 to
    // 500, 9500 ft is fraction 0.75 and lands at 500 - 300 = 200. Altitudes outside the range stop
    // at the rail's ends, and without a usable range everything sits at the middle.
    double yForAltitude(double altitude) const {
        const QRectF& rail = layout.rail;
        if (!range.valid) {
            return rail.center().y();
        }
        const double fraction = clampDouble((altitude - range.minAlt) / (range.maxAlt - range.minAlt), 0.0, 1.0);
        return clampDouble(rail.bottom() - rail.height() * fraction, rail.top(), rail.bottom());
    }
};

SnowDescentRailPainter::SnowDescentRailPainter(const TelemetrySnapshot& snapshot, TelemetryTrackPoints trackPoints,
                                               TelemetryAltitudePoints altitudePoints, const Options& options)
    : snapshot_(snapshot),
      trackPoints_(std::move(trackPoints)),
      altitudePoints_(std::move(altitudePoints)),
      options_(options) {}

// Pure arithmetic on the size. The early returns hand back an untouched Layout, whose empty card
// is the sign frameFor checks for "nothing to draw"; the members are set together at the end, so a
// half-filled layout can't get out.
SnowDescentRailPainter::Layout SnowDescentRailPainter::layoutFor(const QSizeF& size, GaugeMarkingsSide readoutsSide) {
    Layout layout;
    if (!drawableSize(size, 2.0)) {
        return layout;
    }
    const double width = size.width();
    const double height = size.height();
    // The design height is 460, so a canvas 920 tall gives s = 2. The clamp stops strokes and gaps
    // from vanishing on tiny canvases or growing without limit on huge ones.
    const double s = clampDouble(height / 460.0, 0.45, 4.0);
    const double margin = std::max(6.0 * s, 0.035 * std::min(width, height));
    const QRectF card(margin, margin, std::max(width - 2.0 * margin, 1.0), std::max(height - 2.0 * margin, 1.0));
    if (card.width() <= 6.0 || card.height() <= 6.0) {
        return layout;
    }
    // For a canvas 200 wide and 460 tall, s is 1 and the margin 7. The rail would be 28 wide but
    // is cut to 24; with readouts on the right it starts at x 17 and runs from y 20 for 420.
    const double railWidth = clampDouble(0.14 * width, 10.0 * s, 24.0 * s);
    const double railLeft =
        readoutsSide == GaugeMarkingsSide::right ? card.left() + 10.0 * s : card.right() - 10.0 * s - railWidth;
    const QRectF rail(railLeft, card.top() + 13.0 * s, railWidth, card.height() - 26.0 * s);
    if (rail.height() <= 8.0 || rail.width() <= 4.0) {
        return layout;
    }
    layout.scale = s;
    layout.card = card;
    layout.rail = rail;
    return layout;
}

// Measures from the highest altitude of the whole list down to the lowest one reached up to the
// current position. With a top of 10000 ft and a lowest of 9150 ft so far, the drop is 850. Before
// the first point's time, lowest stays at the top and the result is 0.
double SnowDescentRailPainter::verticalDropFt() const {
    const auto& points = listOf(altitudePoints_);
    const AltitudeRange range = keptRangeOf(altitudePoints_);
    if (!range.valid) {
        return 0.0;
    }
    const double t = snapshot_.positionMs;
    double lowest = range.maxAlt;
    if (t >= points.front().ctsMs) {
        for (const auto& point : points) {
            // Stopping at the first later point relies on the list being ordered by time.
            if (point.ctsMs > t) {
                break;
            }
            lowest = std::min(lowest, point.altitudeFt);
        }
        // The altitude at t itself counts too, so the drop can grow between two points instead of
        // waiting for the next one to be passed.
        if (const auto here = altitudeAt(points, t)) {
            lowest = std::min(lowest, *here);
        }
    }
    const double drop = range.maxAlt - lowest;
    return drop > 0.0 ? drop : 0.0;
}

// Replays the speed crossings from the start of the list on each call and keeps no state, so
// jumping back or forth in the ride gives the same burst for the same position.
SnowDescentRailPainter::Burst SnowDescentRailPainter::topSpeedBurst() const {
    const auto& points = listOf(trackPoints_);
    if (!options_.showTopSpeedBurst || points.size() < 2) {
        return {};
    }
    const double t = snapshot_.positionMs;
    std::optional<double> start;
    // Seeded from the first point, so a list that begins fast doesn't count as a crossing; the
    // speed must first fall below 0.9 and rise again.
    bool previousFast = points.front().speedNorm >= 0.9;
    for (std::size_t i = 1; i < points.size() && points[i].ctsMs <= t; ++i) {
        const bool fast = points[i].speedNorm >= 0.9;
        // A crossing counts if it comes at least 1500 ms after the last counted one. With
        // crossings at 1000, 2000 and 2600 ms, the second is ignored and the third counts, since
        // it is measured from 1000.
        if (fast && !previousFast && (!start || points[i].ctsMs - *start >= 1500.0)) {
            start = points[i].ctsMs;
        }
        previousFast = fast;
    }
    if (!start || t - *start > kBurstMs || t < *start) {
        return {};
    }
    // Over 450 ms the first value runs from 0 to 1, fast at first and then slowing, while the
    // second falls from 1 to 0. Halfway, at 225 ms, u is 0.5 and k 0.125, giving 0.875 and 0.5 ·
    // 0.825 = 0.4125.
    const double u = clampDouble((t - *start) / kBurstMs, 0.0, 1.0);
    const double k = (1.0 - u) * (1.0 - u) * (1.0 - u);
    return Burst{1.0 - k, clampDouble((1.0 - u) * (1.0 - 0.2 * (1.0 - k)), 0.0, 1.0)};
}

std::string SnowDescentRailPainter::altitudeText(double altitudeFt) const {
    const bool metres = options_.altitudeUnit == DirtbikeAltitudeUnit::meters;
    // Converted before rounding, so 1000 ft goes into the rounding as 304.8 m and no error from an
    // earlier rounding is multiplied.
    const double value = metres ? altitudeFt * kMetresPerFoot : altitudeFt;
    return formatGroupedInteger(roundedSaturating(value)) + (metres ? " m" : " ft");
}

std::string SnowDescentRailPainter::speedText() const {
    const bool kph = options_.speedUnit == SpeedometerUnit::kph;
    // Takes the snapshot's own figure for the chosen unit instead of converting one into the
    // other, which is why shouldRepaint compares both speeds.
    return std::to_string(roundedSaturating(kph ? snapshot_.speedKmh : snapshot_.speedMph)) + (kph ? " kph" : " mph");
}

// The order of the steps matters: markerY needs range and currentAlt, and speedColor needs speed.
SnowDescentRailPainter::Frame SnowDescentRailPainter::frameFor(const QSizeF& size) const {
    Frame frame;
    frame.layout = layoutFor(size, options_.readoutsSide);
    if (frame.layout.card.isEmpty()) {
        return frame;
    }
    frame.drawable = true;
    frame.s = frame.layout.scale;
    frame.intensity = clampDouble(options_.visualIntensity, 0.0, 1.0);
    frame.cx = frame.layout.rail.center().x();
    const auto& altitudes = listOf(altitudePoints_);
    frame.range = keptRangeOf(altitudePoints_);
    const double t = snapshot_.positionMs;
    // With no altitude list the snapshot's altitude still feeds the readout, while the marker
    // stays at the rail's middle because the range is not valid.
    if (altitudes.empty()) {
        frame.currentAlt = snapshot_.altitudeFt;
    } else {
        // Smooths jitter with samples 120 ms either side, weighted 1-2-1, then mixes in 15% of the
        // snapshot. Samples of 1000, 1010 and 1040 average to 1015; with a snapshot of 1010 the
        // result is 862.75 + 151.5 = 1014.25.
        const double c = altitudeAtOrZero(altitudes, t);
        const double p = altitudeAtOrZero(altitudes, t - 120.0);
        const double n = altitudeAtOrZero(altitudes, t + 120.0);
        frame.currentAlt = 0.85 * (p + 2.0 * c + n) / 4.0 + 0.15 * snapshot_.altitudeFt;
    }
    frame.markerY = frame.yForAltitude(frame.currentAlt);
    frame.speed = speedFractionAt(listOf(trackPoints_), t);
    frame.speedColor = snowSpeedColor(frame.speed);
    frame.burst = topSpeedBurst();
    return frame;
}

namespace {

// Where what is drawn about the marker (its glow, the burst rings, the spray or the trail dots) can
// reach, taken generously: each blur at three sigmas, the spray at its longest.
QRectF markerReach(const QPointF& markerAt, double s, double I) {
    const double glow = (9.0 + 10.0 * I) * s + blurMarginForSigma(6.0 * s * (0.55 + I));
    // These numbers mirror the burst rings in paint: radius 8 growing by 14, the outer ring 3.5
    // further out and 1.2 thick, and 1.6 for 0.6 + fade at its peak. If paint's rings or glow
    // grow, this has to grow too, or the corner clip will cut them off.
    const double rings = (8.0 + 14.0 + 3.5 + 1.2) * s + blurMarginForSigma(4.0 * s * 1.6);
    const double spray = 60.0 * s * (1.0 + I);
    const double reach = std::max({glow, rings, spray, 12.0 * s}) + 2.0;
    return QRectF(markerAt.x() - reach, markerAt.y() - reach, 2.0 * reach, 2.0 * reach);
}

// Whether `area` meets a corner square of the card, where its rounded edge cuts.
bool reachesCardCorners(const QRectF& card, const QRectF& area, double cornerRadius) {
    // Outside these four squares the rounded card and the plain rectangle have the same edge, so
    // an area that misses them needs no rounded clip.
    const QSizeF corner(cornerRadius, cornerRadius);
    for (const QPointF& at : {card.topLeft(), QPointF(card.right() - cornerRadius, card.top()),
                              QPointF(card.left(), card.bottom() - cornerRadius),
                              QPointF(card.right() - cornerRadius, card.bottom() - cornerRadius)}) {
        if (area.intersects(QRectF(at, corner))) {
            return true;
        }
    }
    return false;
}

// The rail's pill and its faint inner rim.
void paintRailBody(QPainter& painter, const QRectF& rail, double s) {
    painter.fillPath(pillPath(rail), toQColor(colorWithOpacity(0xFF0B1220u, 0.78)));
    // The inset is at least half the pen's width at any scale, so the rim's stroke stays inside
    // the pill: at s = 1 it is 1.2 against 0.5.
    const double inset = std::max(1.2 * s, 1.0);
    painter.setPen(QPen(toQColor(colorWithOpacity(kSnowDescentRailWhite, 0.08)), std::max(s, 1.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pillPath(rail.adjusted(inset, inset, -inset, -inset)));
}

// The rail's body is the same every frame at one size and place, and its long rounded outline and
// rim cost Qt's fill and stroker a third of the frame: it is drawn once per thread into an image
// over the whole device pixels it covers (its place within them drawn into it) and laid down from
// there, within a level of drawing it. Under a turn or a shear, at an opacity of the painter's (which
// would fade the two as one), or into a recording, it is drawn each time.
void drawKeptRailBody(QPainter& painter, const QRectF& rail, double s) {
    const QTransform device = painter.deviceTransform();
    const bool onImage = painter.device() != nullptr && painter.device()->devType() == QInternal::Image;
    // QTransform's types are ordered, so this lets through identity, shifts and scales and sends
    // turns, shears and perspective to direct drawing.
    if (!onImage || device.type() > QTransform::TxScale || !painter.testRenderHint(QPainter::Antialiasing) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        paintRailBody(painter, rail, s);
        return;
    }
    // Two spare device pixels on each side leave room for antialiased edges. The fractional
    // position stays in the rectangle, so a rail shifted by half a pixel counts as a different
    // entry below.
    const QRectF reach = device.mapRect(rail).adjusted(-2.0, -2.0, 2.0, 2.0);
    struct Kept {
        QRectF reach;
        double s = 0.0;
        QImage::Format format = QImage::Format_Invalid;
        QImage image;
        QPoint at;
    };
    thread_local std::vector<Kept> kept;
    const QImage::Format format = keptImageFormatFor(painter);
    // The match is exact, so a rail that moves or resizes gets a new image. The format is part of
    // the key because one thread may paint onto images of different formats.
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& entry) {
        return entry.reach == reach && entry.s == s && entry.format == format;
    });
    if (found == kept.end()) {
        // Nothing larger than a tall frame's rail is kept.
        if (!std::isfinite(reach.left()) || !std::isfinite(reach.top()) || !std::isfinite(reach.width()) ||
            !std::isfinite(reach.height()) || reach.width() * reach.height() > static_cast<double>(1 << 22) ||
            std::fabs(reach.left()) > 1e6 || std::fabs(reach.top()) > 1e6) {
            paintRailBody(painter, rail, s);
            return;
        }
        // Rounds outwards to whole pixels. The limits above must come first: converting a
        // non-finite or enormous coordinate to int has no defined result.
        const QRect area = reach.toAlignedRect();
        // A few rails at most are drawn by one thread at once.
        if (kept.size() >= 4) {
            // New images go in at the back, so the front one was made longest ago. A hit doesn't
            // move an entry, so eviction goes by age and not by last use.
            kept.erase(kept.begin());
        }
        Kept made{reach, s, format, QImage(area.size(), format), area.topLeft()};
        // QImage is null when its memory can't be had; the rail is then drawn directly and nothing
        // is stored.
        if (made.image.isNull()) {
            paintRailBody(painter, rail, s);
            return;
        }
        // A new QImage holds uninitialised pixels, which would show around the pill's rounded
        // ends.
        made.image.fill(Qt::transparent);
        {
            // The enclosing block ends this painter before the image is moved into kept; an image
            // must not be moved while a painter is active on it.
            QPainter body(&made.image);
            body.setRenderHint(QPainter::Antialiasing);
            // Qt applies the left factor first: rail coordinates go to device pixels, then shift
            // so that the area's corner becomes the image's origin.
            body.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()));
            paintRailBody(body, rail, s);
        }
        kept.push_back(std::move(made));
        // push_back may reallocate the vector and invalidates the old end iterator, so found is
        // taken anew.
        found = kept.end() - 1;
    }
    painter.save();
    // The image is already in device pixels; with the transform left on it would be scaled and
    // shifted a second time.
    painter.resetTransform();
    painter.drawImage(found->at, found->image);
    painter.restore();
}

}  // namespace

// Paints from back to front: rail, fill and its glow, trail, marker, then the text pills. The save
// and restore calls nest, and each clip intersects the one outside it, so the order of the
// restores decides what is cut.
void SnowDescentRailPainter::paint(Canvas& canvas, const QSizeF& size) const {
    const Frame frame = frameFor(size);
    if (!frame.drawable) {
        return;
    }
    const double s = frame.s;
    const double I = frame.intensity;
    const double fade = frame.burst.fade;
    const QRectF& rail = frame.layout.rail;
    const QPainterPath railPill = pillPath(rail);
    QPainter& painter = canvas.painter();

    canvas.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The card's rounded corners cut only what reaches into them: the rail and its fill keep clear
    // of them, and the marker, its glow, the burst rings and the spray reach them only near the
    // rail's ends, where the rounded card cut to the marker's reach clips them. Elsewhere the card's
    // rectangle cuts the same picture, and a rounded clip as tall as the card sends every fill under
    // it through the raster engine's clip spans.
    painter.setClipRect(frame.layout.card, Qt::IntersectClip);

    // The rail.
    drawKeptRailBody(painter, rail, s);

    // The fill from the top down to the marker, with its glow and the top-speed flare.
    if (frame.markerY - rail.top() > 0.5) {
        // This inner save holds the pill's clip for the fill alone. It has to be undone before the
        // marker is drawn, because its glow and rings spread beyond the rail.
        canvas.save();
        // The pill cut to the rows the fill and its glows reach, so the clip's spans are made only there
        // (the glows are round-capped lines down to the marker, at most half the widest past it).
        const double glowReach = (rail.width() + std::max(2.6875 + 5.0 * I, 10.0) * s) / 2.0 +
                                 blurMarginForSigma(std::max((3.1875 + 5.0 * I) * s, 8.5 * s * 1.6)) + 2.0;
        QPainterPath reached;
        reached.addRect(QRectF(QPointF(rail.left() - 1.0, rail.top() - 1.0),
                               QPointF(rail.right() + 1.0, std::min(rail.bottom(), frame.markerY + glowReach) + 1.0)));
        canvas.painter().setClipPath(railPill.intersected(reached), Qt::IntersectClip);
        // The gradient ends at the marker and not at the rail's bottom, so the speed colour meets
        // the marker however short the fill is.
        QLinearGradient gradient(QPointF(0.0, rail.top()), QPointF(0.0, frame.markerY));
        gradient.setColorAt(0.0, toQColor(colorWithOpacity(kIce, 0.755)));
        gradient.setColorAt(0.55, toQColor(colorWithOpacity(kSnowDescentRailCyan, 0.51 + 0.2 * I)));
        // At intensity 0.5 the end opacity is 0.335 + 0.12 = 0.455, and a burst at full fade adds
        // 0.25, giving 0.705.
        gradient.setColorAt(
            1.0, toQColor(colorWithOpacity(frame.speedColor,
                                           clampDouble(0.335 + 0.24 * I + (0.15 + 0.2 * I) * fade, 0.2, 0.95))));
        canvas.painter().fillRect(QRectF(QPointF(rail.left(), rail.top()), QPointF(rail.right(), frame.markerY)),
                                  gradient);
        const QPointF top(frame.cx, rail.top());
        const QPointF marker(frame.cx, frame.markerY);
        // The line is wider than the rail, but the pill's clip keeps just the part inside, which
        // reads as a glow within the rail.
        drawBlurredRoundLine(
            canvas, top, marker, rail.width() + (2.6875 + 5.0 * I) * s,
            colorWithOpacity(frame.speedColor, clampDouble(0.14 + 0.14 * I + (0.15 + 0.2 * I) * fade, 0.06, 0.65)),
            (3.1875 + 5.0 * I) * s);
        if (fade > 0.001) {
            // The flare covers the last 12 · s above the marker and starts no higher than the
            // rail's top.
            drawBlurredRoundLine(canvas, QPointF(frame.cx, std::max(rail.top(), frame.markerY - 12.0 * s)), marker,
                                 rail.width() + 10.0 * s, colorWithOpacity(kSnowDescentRailWhite, 0.1 + 0.14 * fade),
                                 8.5 * s * (0.6 + fade));
        }
        canvas.restore();
    }

    const double cornerRadius = 10.0 * s;
    const QRectF nearMarker = markerReach(QPointF(frame.cx, frame.markerY), s, I);
    const bool cutByCorners = reachesCardCorners(frame.layout.card, nearMarker, cornerRadius);
    // The flag is kept in a variable because the restore after the marker must run under exactly
    // the same condition as this save.
    if (cutByCorners) {
        canvas.save();
        QPainterPath rounded;
        rounded.addRoundedRect(frame.layout.card, cornerRadius, cornerRadius);
        QPainterPath reach;
        reach.addRect(nearMarker);
        painter.setClipPath(rounded.intersected(reach), Qt::IntersectClip);
    }

    // The trail behind the marker.
    auto paintTrailDots = [&] {
        // The four dots drift right and down as they shrink: the first has radius 2.4 · s at 1.8 ·
        // s left of centre, the last 1.5 · s at 1.8 · s right and 3.9 · s lower.
        for (int i = 0; i < 4; ++i) {
            const double share = 1.0 - i / 4.0;
            drawCircle(canvas, QPointF(frame.cx + (i - 1.5) * 1.2 * s, frame.markerY + 1.3 * i * s),
                       (1.2 + 1.2 * share) * s, colorWithOpacity(kSnowDescentRailWhite, share * (0.03 + 0.08 * I)));
        }
    };
    // Spray needs altitudes to tell its direction, so with an empty list the plain dots stand in.
    // With spray switched off, the dots appear when the altitude range is usable.
    if (options_.showSnowSprayTail) {
        if (listOf(altitudePoints_).empty()) {
            paintTrailDots();
        } else {
            paintSprayTail(canvas, frame);
        }
    } else if (frame.range.valid) {
        paintTrailDots();
    }

    // The rider marker.
    const QPointF marker(frame.cx, frame.markerY);
    // The soft glow goes down first so that the rings and the solid dot stay crisp on top of it.
    drawCircle(canvas, marker, (9.0 + 10.0 * I) * s,
               colorWithOpacity(frame.speedColor, clampDouble(0.1 + 0.14 * I, 0.06, 0.55)), 6.0 * s * (0.55 + I));
    if (fade > 0.001) {
        const double progress = frame.burst.progress;
        // The ring grows from 8 · s to 22 · s as the burst runs, while its line thins from 1.8 · s
        // to 1 · s.
        const double radius = (8.0 + 14.0 * progress) * s;
        drawRing(canvas, marker, radius, (1.0 + 0.8 * (1.0 - progress)) * s,
                 colorWithOpacity(lerpColor(kSnowDescentRailNearWhite, frame.speedColor, 0.35), 0.1 + 0.5 * fade));
        drawRing(canvas, marker, radius + 3.5 * s, 1.2 * s, colorWithOpacity(kSnowDescentRailWhite, 0.08 + 0.18 * fade),
                 4.0 * s * (0.6 + fade));
    }
    drawCircle(canvas, marker, 5.0 * s, 0xFFF8FAFCu);
    drawRing(canvas, marker, 8.4 * s, 1.2 * s, colorWithOpacity(frame.speedColor, 0.74));
    if (cutByCorners) {
        canvas.restore();
    }
    // Lifts the card's clip, so the readouts and the drop counter below are not cut by it.
    canvas.restore();

    paintReadouts(canvas, frame);
    if (options_.showVertDropCounter) {
        paintVertDropPill(canvas, frame);
    }
}

void SnowDescentRailPainter::paintSprayTail(Canvas& canvas, const Frame& frame) const {
    const double s = frame.s;
    const double I = frame.intensity;
    const double v = frame.speed;
    const double t = snapshot_.positionMs;
    const auto& altitudes = listOf(altitudePoints_);
    // The same smoothing as in frameFor, centred 100 ms earlier: t - 220, t - 100 and t + 20. Keep
    // the weights equal in both places, so that the snapshot's share cancels out and the
    // difference shows movement alone.
    const double previousAlt =
        0.85 *
            (altitudeAtOrZero(altitudes, t - 220.0) + 2.0 * altitudeAtOrZero(altitudes, t - 100.0) +
             altitudeAtOrZero(altitudes, t + 20.0)) /
            4.0 +
        0.15 * snapshot_.altitudeFt;
    // A positive delta means the marker has moved down the screen, so dir is 1 and the spray
    // trails upwards. A near-still marker counts as descending, which keeps the tail from
    // flickering between directions.
    const double delta = frame.markerY - frame.yForAltitude(previousAlt);
    const double dir = (std::abs(delta) < 0.01 || delta > 0.0) ? 1.0 : -1.0;
    // Gives 5 streaks at zero speed and intensity, 18 when both are 1, and 12 when both are 0.5
    // (11.5 rounded up).
    const int count = std::max(5, static_cast<int>(std::lround(10.0 * v + 5.0 + 3.0 * I)));
    // Time is cut into steps of 33.333 ms and the scatter is worked out from the step number, so
    // repaints within one step keep the same scatter.
    const double frameIndex = std::floor(t / 33.333);
    QPainter& painter = canvas.painter();
    for (int i = 0; i < count; ++i) {
        // Different offsets give r1 and r2 different arguments, so a streak's sideways and
        // lengthwise shifts don't move together.
        const double r1 = sineHash(i + 17, frameIndex + 41);
        const double r2 = sineHash(i + 73, frameIndex + 11);
        const double j = 2.0 * r1 - 1.0;
        // Falls from 1 at the marker towards 0 along the tail: with 5 streaks the last has 1 -
        // 4/6, about 0.33. It scales length, thickness and opacity together, so the tail thins
        // out.
        const double l = clampDouble(1.0 - static_cast<double>(i) / (count + 1), 0.0, 1.0);
        const QPointF start(
            frame.cx + (3.5 * v + 1.5 + 2.0 * I) * s * j,
            frame.markerY - dir * (i * (0.45 * v + 0.9) + 2.2) * s * (0.8 + v) + (2.0 * r2 - 1.0) * 0.7 * s);
        const double dx = j * (1.8 * v + 1.2) * s;
        const double dy = -dir * (4.5 * v + 2.5) * s * l;
        drawRoundLine(painter, start, start + QPointF(dx, dy), (0.9 + 0.7 * l) * s,
                      colorWithOpacity(kIce, clampDouble((0.05 + 0.12 * I + 0.12 * v) * l, 0.0, 0.65)));
        if (i % 2 == 0) {
            drawCircle(canvas, start + QPointF(0.3 * dx, 0.35 * dy), (0.9 + 1.6 * l) * s,
                       colorWithOpacity(kSnowDescentRailWhite, clampDouble((0.04 + 0.1 * v) * l, 0.0, 0.45)));
        }
    }
}

void SnowDescentRailPainter::paintReadouts(Canvas& canvas, const Frame& frame) const {
    const double s = frame.s;
    const double I = frame.intensity;
    const QRectF& card = frame.layout.card;
    const QRectF& rail = frame.layout.rail;
    const bool right = options_.readoutsSide == GaugeMarkingsSide::right;
    const double from = right ? rail.right() + 9.0 * s : card.left() + 8.0 * s;
    const double to = right ? card.right() - 8.0 * s : rail.left() - 9.0 * s;
    // The free strip between rail and card edge; a negative strip becomes 0 and fails the test
    // below.
    const double avail = clampDouble(to - from, 0.0, card.width());
    if (avail <= 4.0 || (!options_.showSpeedReadout && !options_.showAltitudeReadout)) {
        return;
    }
    // Takes off the 6 · s of padding on each side that pillWidth adds back, so the longest line
    // still fits in the strip.
    const double maxWidth = std::max(avail - 12.0 * s, 4.0);
    std::vector<CanvasTextLayout> texts;
    if (options_.showSpeedReadout) {
        texts.push_back(oneLineText(QString::fromStdString(speedText()), colorWithOpacity(kSnowDescentRailWhite, 0.96),
                                    std::max(10.6 * s, 10.0), 0.08 * s, maxWidth));
    }
    if (options_.showAltitudeReadout) {
        texts.push_back(oneLineText(QString::fromStdString(altitudeText(frame.currentAlt)),
                                    colorWithOpacity(kSnowDescentRailWhite, 0.95), std::max(10.2 * s, 9.8), 0.04 * s, maxWidth));
    }
    double widest = 0.0;
    double tallest = 0.0;
    for (const auto& text : texts) {
        widest = std::max(widest, text.width());
        tallest = std::max(tallest, text.height());
    }
    // Both pills take the widest line's width, so their edges line up. The lower bound is
    // min(avail, 34) because a strip narrower than 34 would otherwise put the lower bound above
    // the upper one.
    const double pillWidth = clampDouble(widest + 12.0 * s, std::min(avail, 34.0), avail);
    const double pillHeight = clampDouble(tallest + 8.0 * s, 16.0, std::max(26.0 * s, 16.0));
    const double gap = 4.0 * s;
    const double stackHeight = pillHeight * texts.size() + (texts.size() == 2 ? gap : 0.0);
    // Keeps 58 · s at the bottom clear for the drop counter whenever that option is on.
    const double bottomLimit = options_.showVertDropCounter ? card.bottom() - 58.0 * s : card.bottom();
    // These are y values, so lowest is the limit nearest the top of the screen and highest the one
    // nearest the bottom.
    const double lowest = card.top() + 3.0 * s;
    const double highest = bottomLimit - 3.0 * s - stackHeight;
    // The stack is centred on the marker and held inside the card. If it is taller than the room,
    // the limits cross and it is pinned to the top.
    double top = highest < lowest ? lowest : clampDouble(frame.markerY - stackHeight / 2.0, lowest, highest);
    const double left = right ? rail.right() + 9.0 * s : rail.left() - 9.0 * s - pillWidth;

    QPainter& painter = canvas.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& text : texts) {
        const QRectF pill(left, top, pillWidth, pillHeight);
        const double radius = pillHeight / 2.0;
        painter.setPen(QPen(toQColor(colorWithOpacity(frame.speedColor, 0.3 + 0.14 * I)), 1.05 * s));
        painter.setBrush(toQColor(colorWithOpacity(0xFF0F172Au, 0.68 + 0.1 * I)));
        painter.drawRoundedRect(pill, radius, radius);
        drawCentredText(painter, text, pill.center());
        top += pillHeight + gap;
    }
    painter.restore();
}

void SnowDescentRailPainter::paintVertDropPill(Canvas& canvas, const Frame& frame) const {
    const double s = frame.s;
    const double I = frame.intensity;
    const QRectF& card = frame.layout.card;
    const QRectF& rail = frame.layout.rail;
    const bool right = options_.readoutsSide == GaugeMarkingsSide::right;
    const double from = right ? rail.right() + 8.0 * s : card.left() + 7.5 * s;
    const double to = right ? card.right() - 7.5 * s : rail.left() - 8.0 * s;
    const double avail = clampDouble(to - from, 0.0, card.width());
    if (avail < 26.0 * s) {
        return;
    }
    // A short card or narrow strip gets one line without the title: at s = 1, a strip 40 wide is
    // compact and one 50 wide is not.
    const bool compact = card.height() < 130.0 * s || avail < 44.0 * s;
    const std::string drop = altitudeText(verticalDropFt());
    std::optional<CanvasTextLayout> title;
    if (!compact) {
        title.emplace(oneLineText(QStringLiteral("VERT DROPPED"), colorWithOpacity(kSnowDescentRailWhite, 0.72),
                                  std::max(7.9 * s, 7.6), 0.18 * s, avail));
    }
    // Beside the capital title the unit is raised too, so "850 ft" becomes "850 FT".
    const QString valueText = compact ? QString::fromStdString(drop) : QString::fromStdString(drop).toUpper();
    const CanvasTextLayout value =
        oneLineText(valueText, colorWithOpacity(kSnowDescentRailWhite, 0.97),
                    compact ? std::max(9.8 * s, 9.4) : std::max(11.4 * s, 9.4), 0.04 * s, avail - 10.0 * s);
    const double gap = compact ? 0.0 : 2.5 * s;
    const double titleHeight = title ? title->height() : 0.0;
    const double titleWidth = title ? title->width() : 0.0;
    // The 10 · s is the padding of 5 · s above and below the text; y starts from that same 5 · s
    // further down.
    const double height = clampDouble(titleHeight + gap + value.height() + 10.0 * s, 16.0, std::max(52.0 * s, 16.0));
    const double width = clampDouble(std::max(titleWidth, value.width()) + 12.0 * s, std::min(avail, 34.0), avail);
    // Set against the card's outer edge, unlike the readouts, which sit against the rail.
    const double left = right ? card.right() - 7.5 * s - width : card.left() + 7.5 * s;
    const QRectF pill(left, card.bottom() - 7.0 * s - height, width, height);

    // During a burst the mix moves from 0.55 to 0.67 towards the speed colour and then settles
    // back with the fade.
    const ArgbColor counterColor = lerpColor(kSnowDescentRailCyan, frame.speedColor, 0.55 + 0.12 * frame.burst.fade);
    QPainter& painter = canvas.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(toQColor(colorWithOpacity(counterColor, 0.32 + 0.2 * I)), 1.15 * s));
    painter.setBrush(toQColor(colorWithOpacity(0xFF020617u, 0.7 + 0.1 * I)));
    painter.drawRoundedRect(pill, 8.0 * s, 8.0 * s);
    double y = pill.top() + 5.0 * s;
    if (title) {
        title->draw(painter, QPointF(pill.center().x() - title->width() / 2.0, y));
        y += titleHeight + gap;
    }
    value.draw(painter, QPointF(pill.center().x() - value.width() / 2.0, y));
    painter.restore();
}

// The cast is unchecked, so previous has to be a painter of this same type. The four snapshot
// fields compared are the ones the drawing reads; a new field used in paint must be added here, or
// a change in it alone won't trigger a repaint.
bool SnowDescentRailPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const SnowDescentRailPainter&>(previous);
    return numberChanged(snapshot_.positionMs, other.snapshot_.positionMs) ||
           numberChanged(snapshot_.altitudeFt, other.snapshot_.altitudeFt) ||
           numberChanged(snapshot_.speedMph, other.snapshot_.speedMph) ||
           numberChanged(snapshot_.speedKmh, other.snapshot_.speedKmh) ||
           objectChanged(trackPoints_, other.trackPoints_) || objectChanged(altitudePoints_, other.altitudePoints_) ||
           valueChanged(options_.speedUnit, other.options_.speedUnit) ||
           valueChanged(options_.altitudeUnit, other.options_.altitudeUnit) ||
           valueChanged(options_.showSpeedReadout, other.options_.showSpeedReadout) ||
           valueChanged(options_.showAltitudeReadout, other.options_.showAltitudeReadout) ||
           numberChanged(options_.visualIntensity, other.options_.visualIntensity) ||
           valueChanged(options_.readoutsSide, other.options_.readoutsSide) ||
           valueChanged(options_.showTopSpeedBurst, other.options_.showTopSpeedBurst) ||
           valueChanged(options_.showVertDropCounter, other.options_.showVertDropCounter) ||
           valueChanged(options_.showSnowSprayTail, other.options_.showSnowSprayTail) ||
           valueChanged(options_.showTerrainEnergyGlow, other.options_.showTerrainEnergyGlow) ||
           valueChanged(options_.showDifficultyZones, other.options_.showDifficultyZones) ||
           valueChanged(options_.showLiftLineGates, other.options_.showLiftLineGates);
}

}  // namespace orvelle
