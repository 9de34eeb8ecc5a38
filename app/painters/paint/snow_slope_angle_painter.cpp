/*
 * Draws a rider pictogram tilted by the slope, a spray trailing from it and a lane of text near
 * the bottom edge. paint turns the tracks and the snapshot's position into an angle, a glow and a
 * speed fraction; paintSlopeLine clamps these and draws spray, rider and readout in that order, so
 * later parts lie on top. The spray stores no particles between frames: places come from hashes
 * and the position, so equal inputs give an equal picture after a seek. geometryFor ties spray and
 * rider to one pivot. The rider's outlines and blurred glow are kept per thread between frames.
 */
#include "painters/paint/snow_slope_angle_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/font_registry.h"
#include "canvas/paint/kept_text_layouts.h"
#include "canvas/paint/path_coverage_fill.h"
#include "core/clamp.h"
#include "core/sine_hash.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_descent_rate_series.h"
#include "painters/model/snow_slope_angle_series.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/snow_paint_helpers.h"
#include "text/paint/text_glow_sprites.h"
#include "theme/paint/icon_glyphs.h"

namespace orvelle {

namespace {

constexpr double kSnowSlopeAngleDegreesToRadians = 3.14159265358979323846 / 180.0;
// Colours are written alpha first, so the leading FF means opaque. This ink lies under the
// streaks, around the rider and behind the readout, which keeps the light shapes legible on a
// bright ground.
constexpr ArgbColor kShadowInk = 0xFF06101Cu;
constexpr ArgbColor kFrost = 0xFFB9F0FFu;
constexpr ArgbColor kSnowWhite = 0xFFF8FCFFu;

QPointF scaled(const QPointF& vector, double factor) {
    return QPointF(vector.x() * factor, vector.y() * factor);
}

// Letter spacing follows the drawing's scale `s`, not `size`, so a smaller font does not narrow
// the text in full proportion. Measuring and drawing both go through here, which keeps the
// measured widths true for the drawn text.
CanvasTextLayout readoutText(const QString& text, double size, ArgbColor color, double s) {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = size;
    style.fontWeight = 800;
    style.letterSpacing = 0.45 * s;
    style.height = 1.0;
    // From the thread's kept layouts: the lane's size is found by laying out its templates at
    // several sizes, every frame the same ones.
    return *cachedTextLayout(text, style, TextLayoutOptions{});
}

}  // namespace

// The tracks are taken by value and moved in. The spray intensity is stored as given and clamped
// to 0..1 where paintSpray reads it.
SnowSlopeAnglePainter::SnowSlopeAnglePainter(const TelemetrySnapshot& snapshot, TelemetryTrackPoints trackPoints,
                                             TelemetryAltitudePoints altitudePoints, SlopeLineSport sport,
                                             bool showSpeedReadout, SpeedometerUnit speedUnit, double sprayIntensity)
    : snapshot_(snapshot),
      trackPoints_(std::move(trackPoints)),
      altitudePoints_(std::move(altitudePoints)),
      sport_(sport),
      showSpeedReadout_(showSpeedReadout),
      speedUnit_(speedUnit),
      sprayIntensity_(sprayIntensity) {}

// Everything hangs on the pivot at mid-width, 48 % down. For 440 × 220 the scale is 1, the pivot
// (220, 105.6) and the icon about 117.8 high; at 30° the stream points to (−0.87, −0.5), up and to
// the left, and the spray starts near (197.6, 144.4).
SnowSlopeAnglePainter::Geometry SnowSlopeAnglePainter::geometryFor(const QSizeF& size, double angleDeg) {
    Geometry geometry;
    const double width = size.width();
    const double height = size.height();
    geometry.scale = clampDouble(std::min(width, height) / 220.0, 0.55, 4.0);
    const double theta = clampDouble(angleDeg, 0.0, 60.0) * kSnowSlopeAngleDegreesToRadians;
    geometry.pivot = QPointF(width / 2.0, 0.48 * height);
    geometry.iconSize = std::max(1.03 * 0.52 * height, 30.0);
    geometry.streamDirection = QPointF(-std::cos(theta), -std::sin(theta));
    // The stream turned a quarter turn: straight down on a level slope, swinging left as the slope
    // steepens. The 0.38 of the icon size along it matches the part of the icon's box below the
    // pivot, since slopeRiderOutlinesFor puts 0.62 above, so the spray leaves at board height.
    const QPointF lateral(-std::sin(theta), std::cos(theta));
    geometry.sprayOrigin = geometry.pivot + scaled(lateral, 0.38 * geometry.iconSize);
    return geometry;
}

// Looks up the series for the two tracks, samples the angle at the snapshot's position and derives
// the glow from that angle and the series' peak. Without track points the speed fraction is 0,
// which leaves the spray out but still draws rider and readout.
void SnowSlopeAnglePainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size, 2.0)) {
        return;
    }
    const SnowSlopeAngleSeries::Ptr series = slopeAngleSeriesFor(trackPoints_, altitudePoints_);
    const double angle = sampleSeriesAt(series->timesMs, series->anglesDeg, snapshot_.positionMs);
    const double glow = peakGlowIntensity(series->peakAngleDeg, angle);
    const double speed = trackPoints_ ? speedFractionAt(*trackPoints_, snapshot_.positionMs) : 0.0;
    paintSlopeLine(canvas, size, angle, glow, speed);
}

// Can be called with values of the caller's own, so it checks the size and clamps angle, glow and
// speed itself instead of relying on paint. The save and restore keep the antialiasing hint from
// leaking to later drawing.
void SnowSlopeAnglePainter::paintSlopeLine(Canvas& canvas, const QSizeF& size, double angleDeg, double glow,
                                           double speedFraction) const {
    if (!drawableSize(size, 2.0)) {
        return;
    }
    const double angle = clampDouble(angleDeg, 0.0, 60.0);
    const Geometry geometry = geometryFor(size, angle);
    canvas.save();
    canvas.painter().setRenderHint(QPainter::Antialiasing);
    paintSpray(canvas, geometry, size.width(), clampDouble(speedFraction, 0.0, 1.0));
    paintRider(canvas, geometry, angle, clampDouble(glow, 0.0, 1.0));
    paintReadoutLane(canvas, size, angle, clampDouble(glow, 0.0, 1.0));
    canvas.restore();
}

// Below a speed fraction of 0.03 or an intensity of 0.01 nothing is drawn. The conditions are
// written as negated comparisons so that a NaN, which fails every comparison, also returns early.
void SnowSlopeAnglePainter::paintSpray(Canvas& canvas, const Geometry& geometry, double width, double v) const {
    const double h = clampDouble(sprayIntensity_, 0.0, 1.0);
    if (!(v > 0.03) || !(h > 0.01)) {
        return;
    }
    const double s = geometry.scale;
    const double t = snapshot_.positionMs;
    // The spray is laid out on two unit axes: `d` along the stream and `n` across it. Adding
    // multiples of both to the origin makes the whole spray turn with the slope.
    const QPointF d = geometry.streamDirection;
    const QPointF n(d.y(), -d.x());  // (−sin θ, cos θ)
    const QPointF origin = geometry.sprayOrigin;
    const ArgbColor blue = lerpColor(0xFF5EB8E0u, 0xFF3DD8FFu, h);
    const ArgbColor white = lerpColor(0xFFE8F4FAu, 0xFFFFFFFFu, h);
    const ArgbColor gold = lerpColor(0xFFFFE4A0u, 0xFFFFD040u, h);

    // Two glows under the board.
    const double g = (8.0 * v + 3.0) * s * h;
    // At full speed and intensity with a scale of 1, `g` is 11 and `a0` 0.7: a white glow of
    // radius 19.8 at alpha 0.35 lies under a tighter blue one of radius 8.8 at 0.56.
    const double a0 = (0.45 * v + 0.25) * h;
    drawCircle(canvas, origin + scaled(d, 2.0 * s), 1.8 * g, colorWithOpacity(0xFFFFFFFFu, 0.5 * a0), 5.0 * s);
    drawCircle(canvas, origin + scaled(d, s), 0.8 * g, colorWithOpacity(blue, 0.8 * a0), 2.5 * s);

    QPainter& painter = canvas.painter();
    const double length = (0.55 * v + 0.25) * width;
    // One factor for both the length of a streak and its sideways spread: 5 at rest, 19 at full
    // speed.
    const double k = 14.0 * v + 5.0;

    // Main streaks, travelling back along the stream as time runs.
    const int mainCount = static_cast<int>(std::lround(50.0 * v * h + 16.0));
    // The count runs from about 16 to 66 with speed and intensity. Since the hashes depend on the
    // index, a higher count adds streaks without reshuffling the ones already there.
    for (int i = 0; i < mainCount; ++i) {
        // The hash staggers the streaks and time moves them on; fract wraps a streak from the far
        // end back to the origin. At full speed the rate is 0.85 turns a second, so a streak
        // starts over about every 1.2 seconds.
        const double phase = fract(sineHash(i, 100) + t * (0.65 * v + 0.2) * 0.001);
        const double j = 2.0 * sineHash(i, 101) - 1.0;
        const double fade = clampDouble(1.0 - 0.45 * phase, 0.0, 1.0);
        // `j` picks a side of the stream, a hash of 0.5 giving 0, the middle. Its factor grows
        // from 1 to 4.5 with the phase, so the spray fans out as it travels.
        const QPointF p = origin + scaled(d, phase * length) + scaled(n, j * (3.5 * phase + 1.0) * k * s * h);
        // Thirds of the hash select the colour: 0.2 gives index 0, blue; 0.5 gives 1, white; 0.8
        // gives 2, gold.
        const int colourIndex = static_cast<int>(std::floor(3.0 * sineHash(i, 103)));
        const ArgbColor colour = colourIndex == 0 ? blue : (colourIndex == 1 ? white : gold);
        const double w = std::max((1.5 * sineHash(i, 104) + 1.8) * s, 1.2);
        // Streaks shorten on their way: at full speed and intensity with a scale of 1, from 19
        // down to 12.35.
        const double len = k * s * (1.0 - 0.35 * phase) * (0.6 + 0.4 * h);
        const double a = (0.6 + 0.4 * v) * h * fade;
        // The dark copy is drawn first, slightly offset and wider by `s`, so the coloured streak
        // covers its middle and an edge of ink remains.
        const QPointF shadowFrom = p + QPointF(0.8 * s, 0.8 * s);
        drawRoundLine(painter, shadowFrom, shadowFrom + scaled(d, len), w + s, colorWithOpacity(kShadowInk, 0.5 * a));
        drawRoundLine(painter, p, p + scaled(d, len), w, colorWithOpacity(colour, a));
    }

    // Fine streaks.
    if (v > 0.12) {
        const int fineCount = static_cast<int>(std::lround(30.0 * v * h + 8.0));
        for (int i = 0; i < fineCount; ++i) {
            // The offset and the separate hash channels keep these streaks from repeating the
            // places of the main ones.
            const int m = i + 60;
            const double phase = fract(sineHash(m, 110) + t * (0.8 * v + 0.3) * 0.001);
            const double j = 2.0 * sineHash(m, 111) - 1.0;
            const double fade = clampDouble(1.0 - 0.6 * phase, 0.0, 1.0);
            // Fine streaks travel 1.3 times as far as the main ones and fan out more widely, so
            // they form the outer fringe of the spray.
            const QPointF p = origin + scaled(d, 1.3 * phase * length) +
                              scaled(n, j * (4.0 * phase + 1.5) * (16.0 * v + 6.0) * s * h);
            const ArgbColor colour = i % 2 == 1 ? blue : white;
            const double len = k * s * (1.0 - 0.25 * phase) * (0.6 + 0.4 * h);
            const double a = fade * (0.45 * v + 0.4) * h;
            const QPointF shadowFrom = p + QPointF(0.5 * s, 0.5 * s);
            drawRoundLine(painter, shadowFrom, shadowFrom + scaled(d, len), std::max(1.2 * s, 0.8),
                          colorWithOpacity(kShadowInk, 0.4 * a));
            drawRoundLine(painter, p, p + scaled(d, len), std::max(s, 0.6), colorWithOpacity(colour, a));
        }
    }

    // Gold sparkles: every one has the same blur, so they share one blurred layer.
    if (v > 0.3 && h > 0.2) {
        const double e = v - 0.3;
        // At full speed and intensity this is 17.6, rounded to 18; just past the two thresholds it
        // is 5, so the list and the bounds below are not empty.
        const int sparkleCount = static_cast<int>(std::lround(18.0 * e * h + 5.0));
        struct Sparkle {
            QPointF centre;
            double radius;
            ArgbColor colour;
        };
        std::vector<Sparkle> sparkles;
        QRectF bounds;
        for (int i = 0; i < sparkleCount; ++i) {
            const int m = i + 90;
            const double phase = fract(sineHash(m, 120) + t * (0.3 * v + 0.12) * 0.001);
            const double j = 2.0 * sineHash(m, 121) - 1.0;
            const double r = sineHash(m, 122);
            const double fade = clampDouble(1.0 - 0.55 * phase, 0.0, 1.0);
            const QPointF p = origin + scaled(d, 0.9 * phase * length) +
                              scaled(n, j * (2.5 * phase + 1.0) * (16.0 * v + 8.0) * s * h);
            const double radius = (5.0 * r + 3.0) * s * h;
            sparkles.push_back({p, radius, colorWithOpacity(gold, fade * (0.25 * e + 0.15) * h)});
            // Uniting with the initial null rectangle yields the first sparkle's box, so the
            // origin (0, 0) is not pulled into the blurred area.
            bounds |= QRectF(p.x() - radius, p.y() - radius, 2 * radius, 2 * radius);
        }
        // The sparkles differ in alpha alone and share gold's rgb, as this helper requires. A
        // sparkle of another hue would need a call of its own. The bounds hold the sharp circles;
        // the helper adds the blur's reach.
        drawBlurredInOneColour(canvas, bounds, 4.0 * s, gold, [&](QPainter& layer) {
            layer.setPen(Qt::NoPen);
            for (const Sparkle& sparkle : sparkles) {
                layer.setBrush(toQColor(sparkle.colour));
                layer.drawEllipse(sparkle.centre, sparkle.radius, sparkle.radius);
            }
        });
    }
}

namespace {

// The rider's pictogram outline and its two stroked rims, made once per sport and size: taking the
// glyph's outline and stroking it cost more than filling what they make. One set per thread.
constexpr int kSlopeRiderLargestGlow = 2048;

struct SlopeRiderOutlines {
    bool ski = false;
    double iconSize = 0.0;
    double scale = 0.0;
    QPainterPath outline;
    // Device pixels per unit of the outline. It is part of the key because `glow` is rendered at
    // this resolution, though the paths themselves do not depend on it.
    double deviceScale = 0.0;
    QPainterPath glowRim;
    QPainterPath inkRim;
    // The frost rim blurred, opaque, unturned, at device scale: a blur looks the same turned, so the
    // one image serves every angle, drawn at the glow's opacity.
    QImage glow;
    QRectF glowRect;  // where `glow` goes, in the outline's units
};

// Looks for an entry with exactly equal keys and builds one if there is none. The returned
// reference points into the vector, so it holds until a later call on this thread adds or drops an
// entry: use it within one paint and do not store it.
const SlopeRiderOutlines& slopeRiderOutlinesFor(bool ski, double iconSize, double scale, double deviceScale) {
    thread_local std::vector<SlopeRiderOutlines> kept;
    for (const SlopeRiderOutlines& entry : kept) {
        if (entry.ski == ski && entry.iconSize == iconSize && entry.scale == scale &&
            entry.deviceScale == deviceScale) {
            return entry;
        }
    }
    // A few sizes at most are on screen at once.
    if (kept.size() >= 8) {
        // Drops the entry made first, not the one used least recently, since a hit does not
        // reorder the list.
        kept.erase(kept.begin());
    }
    CanvasTextStyle style;
    style.family = QString::fromLatin1(kIconFontFamily);
    style.fontSize = iconSize;
    style.height = 1.0;
    const QChar glyph(ski ? theme::glyph::downhillSkiing : theme::glyph::snowboarding);
    const CanvasTextLayout icon(QString(glyph), style);
    SlopeRiderOutlines made;
    made.ski = ski;
    made.iconSize = iconSize;
    made.scale = scale;
    made.deviceScale = deviceScale;
    // The pivot at the box's horizontal centre, 62 % of its height from its top.
    made.outline = icon.outlinePath(QPointF(-icon.width() / 2.0, -0.62 * icon.height()));
    // The stroke is centred on the outline, so half its width lies outside the glyph; the inner
    // half is covered when paintRider fills the body last.
    const auto rim = [&made](double width) {
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(made.outline);
    };
    made.glowRim = rim(std::max(1.2 * scale, 1.0));
    const QPainterPath& glowRim = made.glowRim;
    made.inkRim = rim(std::max(1.3 * scale, 1.0));
    // The blur is given in outline units and applied in device pixels: a scale of 1 on a device
    // scale of 2 gives 4.8 pixels.
    const double sigma = 2.4 * scale * deviceScale;
    const int margin = blurMarginForSigma(sigma) + 1;
    // The rim's bounds in whole device pixels, widened by the blur's reach and one pixel more, so
    // the soft edge is not cut off at the image border.
    const QRect area = QTransform::fromScale(deviceScale, deviceScale)
                           .mapRect(glowRim.boundingRect())
                           .toAlignedRect()
                           .adjusted(-margin, -margin, margin, margin);
    // A rider larger than any frame is blurred where it shows, each time (see paintRider).
    if (std::max(area.width(), area.height()) > kSlopeRiderLargestGlow) {
        // The entry is kept without its image. The null `glow` is what tells paintRider to blur
        // the rim itself.
        kept.push_back(std::move(made));
        return kept.back();
    }
    made.glow = makeCanvasImage(area.width(), area.height());
    {
        QPainter painter(&made.glow);
        painter.setRenderHint(QPainter::Antialiasing);
        // A point is scaled first and shifted second, because Qt applies the transform set last to
        // the point first. The shift brings the area's top left corner to the image's origin.
        painter.translate(-area.left(), -area.top());
        painter.scale(deviceScale, deviceScale);
        painter.fillPath(glowRim, toQColor(kFrost));
    }
    blurImage(made.glow, sigma, sigma);
    // Back from device pixels to outline units, so the painter's own scale maps the image to its
    // original size: a left edge at −80 with a device scale of 2 becomes −40.
    made.glowRect = QRectF(area.left() / deviceScale, area.top() / deviceScale, area.width() / deviceScale,
                           area.height() / deviceScale);
    kept.push_back(std::move(made));
    return kept.back();
}

}  // namespace

// Builds the figure from back to front in the turned frame: drop shadow, frost glow, ink rim and
// white body. All four come from the kept outlines, so their alignment does not depend on the
// angle.
void SnowSlopeAnglePainter::paintRider(Canvas& canvas, const Geometry& geometry, double angleDeg, double glow) const {
    const double s = geometry.scale;
    // The square root of the area factor gives the scale whatever the rotation: a uniform scale of
    // 2 has determinant 4. Zero or a value that is not finite is refused, since
    // slopeRiderOutlinesFor divides by it and uses it as a key.
    const double deviceScale = std::sqrt(std::fabs(canvas.painter().deviceTransform().determinant()));
    if (!(deviceScale > 0.0) || !std::isfinite(deviceScale)) {
        return;
    }
    const SlopeRiderOutlines& rider =
        slopeRiderOutlinesFor(sport_ == SlopeLineSport::ski, geometry.iconSize, s, deviceScale);
    const QPainterPath& outline = rider.outline;

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.translate(geometry.pivot);
    // Moving to the pivot first makes the rotation turn about it, as the outline has its pivot at
    // the origin. A 30° slope turns the skier by 21° and the snowboarder by 23°; positive angles
    // run clockwise on screen.
    painter.rotate(angleDeg - (sport_ == SlopeLineSport::ski ? 9.0 : 7.0));
    // Turned with the slope every frame: filled straight into the frame by the canvas's coverage fill
    // where it takes them.
    const auto fill = [&painter](const QPainterPath& path, ArgbColor color) {
        if (!fillColourOnImage(painter, path, color)) {
            painter.fillPath(path, toQColor(color));
        }
    };
    fill(outline.translated(1.6 * s, 1.8 * s), colorWithOpacity(0xFF000000u, 0.4));
    // From 0.24 to 0.42 as the glow rises. The kept image is opaque and takes this as painter
    // opacity, whereas the direct blur below puts it into the colour.
    const double glowAlpha = 0.24 + 0.18 * glow;
    if (rider.glow.isNull()) {
        canvas.drawBlurred(rider.glowRim.boundingRect(), 2.4 * s, [&](QPainter& layer) {
            layer.fillPath(rider.glowRim, toQColor(colorWithOpacity(kFrost, glowAlpha)));
        });
    } else {
        // The inner save confines the opacity to the image; without the restore the ink rim and
        // the body would be faded too.
        painter.save();
        painter.setOpacity(glowAlpha);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rider.glowRect, rider.glow);
        painter.restore();
    }
    fill(rider.inkRim, colorWithOpacity(kShadowInk, 0.72));
    fill(outline, colorWithOpacity(kSnowWhite, 0.94));
    canvas.restore();
}

// Measures templates instead of the current values, so the size depends on the lane, unit and
// speed option and does not jump as the numbers change.
double SnowSlopeAnglePainter::readoutFontSize(const QSizeF& size) const {
    const double s = clampDouble(std::min(size.width(), size.height()) / 220.0, 0.55, 4.0);
    const QString unit = speedUnit_ == SpeedometerUnit::kph ? QStringLiteral("KPH") : QStringLiteral("MPH");
    const QString angleTemplate = QStringLiteral("88\u00B0");
    const QString speedTemplate = QStringLiteral("000 ") + unit;
    auto laneWidth = [&](double fontSize) {
        double width = readoutText(angleTemplate, fontSize, 0xFFFFFFFFu, s).width();
        if (showSpeedReadout_) {
            width += 6.0 * s + readoutText(speedTemplate, fontSize, 0xFFFFFFFFu, s).width();
        }
        return width;
    };
    // Leaves 4 · s free on both sides, the same margin paintReadoutLane keeps.
    const double limit = std::max(size.width() - 8.0 * s, 1.0);
    const double start = std::max(22.0 * s, 15.0);
    // The sizes tried in order are start, start − 0.5, … down to 6; the lane narrows as the size
    // falls, so the first that fits is found by bisection on that grid.
    const int steps = static_cast<int>(std::ceil((start - 6.0) / 0.5));
    // At a scale of 1 the start is 22 and there are 32 steps. The lower bound matters when the
    // range is no multiple of 0.5: the rounded-up last step would otherwise fall below 6.
    auto sizeAt = [&](int step) { return std::max(start - 0.5 * step, 6.0); };
    if (laneWidth(sizeAt(0)) <= limit) {
        return sizeAt(0);
    }
    // Throughout the loop `tooWide` is a step measured as too wide, and `fits` is either measured
    // as fitting or the last step. They close in until adjacent, which takes about five
    // measurements for 32 steps.
    int tooWide = 0;
    int fits = steps;  // the last size, 6, is taken whether or not it fits
    while (fits - tooWide > 1) {
        const int middle = tooWide + (fits - tooWide) / 2;
        if (laneWidth(sizeAt(middle)) <= limit) {
            fits = middle;
        } else {
            tooWide = middle;
        }
    }
    return sizeAt(fits);
}

// Places the angle and, if wanted, the speed side by side in columns of fixed width, with the lane
// centred near the bottom edge.
void SnowSlopeAnglePainter::paintReadoutLane(Canvas& canvas, const QSizeF& size, double angleDeg, double glow) const {
    const double width = size.width();
    const double height = size.height();
    const double s = clampDouble(std::min(width, height) / 220.0, 0.55, 4.0);
    const double fontSize = readoutFontSize(size);
    const QString unit = speedUnit_ == SpeedometerUnit::kph ? QStringLiteral("KPH") : QStringLiteral("MPH");
    const QString angleText = QString::number(roundedSaturating(angleDeg)) + QChar(0x00B0);
    const double speed = speedUnit_ == SpeedometerUnit::kph ? snapshot_.speedKmh : snapshot_.speedMph;
    const QString speedText = QString::number(roundedSaturating(speed)) + QLatin1Char(' ') + unit;

    const CanvasTextLayout angleLayout = readoutText(angleText, fontSize, colorWithOpacity(kSnowWhite, 0.96), s);
    // The column takes the template's width and the actual text is centred in it, so going from 9°
    // to 10° does not shift the lane.
    const double angleColumn = readoutText(QStringLiteral("88\u00B0"), fontSize, 0xFFFFFFFFu, s).width();
    double laneWidth = angleColumn;
    double speedColumn = 0.0;
    std::optional<CanvasTextLayout> speedLayout;
    if (showSpeedReadout_) {
        speedLayout.emplace(readoutText(speedText, fontSize, colorWithOpacity(kFrost, 0.78), s));
        speedColumn = readoutText(QStringLiteral("000 ") + unit, fontSize, 0xFFFFFFFFu, s).width();
        laneWidth += 6.0 * s + speedColumn;
    }
    // The upper bound is raised to the lower one when the lane is too wide, which keeps the range
    // valid and starts the lane at the left margin. With width 220, scale 1 and a lane of 150, x
    // is 35.
    const double laneX =
        clampDouble(width / 2.0 - laneWidth / 2.0, 4.0 * s, std::max(width - laneWidth - 4.0 * s, 4.0 * s));
    const double textHeight = std::max(angleLayout.height(), speedLayout ? speedLayout->height() : 0.0);
    const double laneY = clampDouble(height - textHeight - 6.0 * s, 0.0, std::max(height - textHeight, 0.0));
    // Neither shadow has an offset, so both act as halos: a tight dark one for contrast and a
    // wider frost one whose alpha rises from 0.15 to 0.30 with the glow.
    const std::vector<TextShadow> shadows = {
        TextShadow{colorWithOpacity(kShadowInk, 0.7), QPointF(), 3.0 * s},
        TextShadow{colorWithOpacity(kFrost, 0.15 + 0.15 * glow), QPointF(), 6.0 * s},
    };
    drawTextWithKeptShadows(canvas, angleLayout, QPointF(laneX + (angleColumn - angleLayout.width()) / 2.0, laneY),
                            shadows);
    if (speedLayout) {
        const double columnLeft = laneX + angleColumn + 6.0 * s;
        drawTextWithKeptShadows(canvas, *speedLayout,
                                QPointF(columnLeft + (speedColumn - speedLayout->width()) / 2.0, laneY), shadows);
    }
}

// The cast is unchecked, so `previous` must be a painter of this same class. Of the snapshot, the
// position alone is compared. A new constructor argument that affects the drawing needs a
// comparison here.
bool SnowSlopeAnglePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const SnowSlopeAnglePainter&>(previous);
    return numberChanged(snapshot_.positionMs, other.snapshot_.positionMs) ||
           objectChanged(trackPoints_, other.trackPoints_) || objectChanged(altitudePoints_, other.altitudePoints_) ||
           valueChanged(sport_, other.sport_) || valueChanged(showSpeedReadout_, other.showSpeedReadout_) ||
           valueChanged(speedUnit_, other.speedUnit_) || numberChanged(sprayIntensity_, other.sprayIntensity_);
}

}  // namespace orvelle
