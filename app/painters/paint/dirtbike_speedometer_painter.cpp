/*
 * Shows one speed in one of three looks: a round dial with a needle, a card with a bar of
 * segments, or a card with an arc. paint() rejects unusable sizes, builds the view data once and
 * passes it to the method for the chosen style, between one save and one restore. Each style
 * begins with derive(), so opacity, position on the scale, accent colour and rounded text are
 * worked out the same way in all three. The styles then differ only in layout, which they scale
 * from the size they are given.
 */
#include "painters/paint/dirtbike_speedometer_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_color.h"
#include "core/clamp.h"
#include "core/number_format.h"
#include "painters/paint/overlay_text.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

constexpr ArgbColor kRed = 0xFFFB7185u;
constexpr ArgbColor kDirtbikeSpeedometerCyan = 0xFF22D3EEu;
constexpr ArgbColor kBright = 0xFFF8FAFCu;
constexpr ArgbColor kMuted = 0xFF94A3B8u;
constexpr ArgbColor kDirtbikeSpeedometerWhite = 0xFFFFFFFFu;
constexpr ArgbColor kNight = 0xFF020617u;

struct Derived {
    double op = 1.0;
    // Position on the scale, from 0 at its start to 1 at scaleMax.
    double frac = 0.0;
    ArgbColor accent = kDirtbikeSpeedometerCyan;
    QString speedText;
};

// The position is limited to the scale but the text is not. With scaleMax 120, a speed of 45 gives
// 0.375; 150 gives 1 and still reads "150", so the needle or bar stops at the end while the number
// goes on. A negative speed rests at 0.
Derived derive(const DirtbikeSpeedViewData& view) {
    Derived d;
    d.op = clampDouble(view.gaugeOpacity, 0.0, 1.0);
    d.frac = clampDouble(std::min(view.speedValue, view.scaleMax) / view.scaleMax, 0.0, 1.0);
    d.accent = view.overspeed ? kRed : kDirtbikeSpeedometerCyan;
    // A whole number, halves away from zero; an infinite speed from broken telemetry reads as the text
    // the number formatter gives it.
    d.speedText = QString::fromStdString(formatFixed(view.speedValue, 0));
    return d;
}

void centred(Canvas& canvas, const QString& text, const QPointF& at, ArgbColor color, double size, int weight) {
    paintOverlayText(canvas, text, at, OverlayTextAlign::centre, color, weight, size);
}

QPen roundPen(ArgbColor color, double width) {
    QPen pen(toQColor(color), width);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

}  // namespace

// Null arguments are replaced by default objects, so paint() can dereference both members without
// testing them.
DirtbikeSpeedometerPainter::DirtbikeSpeedometerPainter(TelemetrySnapshot::Ptr snapshot,
                                                       DirtbikeSpeedometerSettings::Ptr settings)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const TelemetrySnapshot>()),
      settings_(settings ? std::move(settings) : std::make_shared<const DirtbikeSpeedometerSettings>()) {}

// Copies the snapshot into a shared object of its own, so the caller's reference need not outlive
// the painter.
DirtbikeSpeedometerPainter::DirtbikeSpeedometerPainter(const TelemetrySnapshot& snapshot,
                                                       DirtbikeSpeedometerSettings::Ptr settings)
    : DirtbikeSpeedometerPainter(std::make_shared<const TelemetrySnapshot>(snapshot), std::move(settings)) {}

void DirtbikeSpeedometerPainter::paint(Canvas& canvas, const QSizeF& size) const {
    // Written so a NaN size draws nothing too.
    if (!(size.width() >= 40.0) || !(size.height() >= 40.0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height())) {
        return;
    }
    const DirtbikeSpeedViewData view = buildSpeedViewData(*settings_, *snapshot_);
    canvas.save();
    canvas.painter().setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // There is no default case: a style value outside these three draws nothing, and the restore
    // below still runs.
    switch (settings_->style()) {
        case DirtbikeSpeedStyle::classicDial:
            paintClassicDial(canvas, size, view);
            break;
        case DirtbikeSpeedStyle::digitalHud:
            paintDigitalHud(canvas, size, view);
            break;
        case DirtbikeSpeedStyle::rallyMinimal:
            paintRallyMinimal(canvas, size, view);
            break;
    }
    canvas.restore();
}

void DirtbikeSpeedometerPainter::paintClassicDial(Canvas& canvas, const QSizeF& size,
                                                  const DirtbikeSpeedViewData& view) const {
    const Derived d = derive(view);
    QPainter& painter = canvas.painter();
    const double s = std::min(size.width(), size.height());
    // Scale for strokes and hub, 1 at a side of 280. It is held between 0.5 (140) and 4 (1120), so
    // lines neither vanish on a small dial nor grow without end. Radii and text follow r instead
    // and have no such limits.
    const double c = clampDouble(s / 280.0, 0.5, 4.0);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // Slightly under half the side, so that the rim's stroke fits too: at 280, r is 134.4 and the
    // stroke reaches 135.5 of the 140 available.
    const double r = 0.48 * s;

    QRadialGradient face(centre, r);
    face.setColorAt(0.0, toQColor(colorWithOpacity(0xFF111827u, 0.94 * d.op)));
    face.setColorAt(1.0, toQColor(colorWithOpacity(kNight, 0.98 * d.op)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawEllipse(centre, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(colorWithOpacity(kDirtbikeSpeedometerWhite, 0.2 * d.op)), 2.2 * c));
    painter.drawEllipse(centre, r, r);

    // Angles are in radians from the right-hand side, and since y grows downwards, larger angles
    // go clockwise.
    const auto along = [&](double angle, double radius) {
        return centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
    };
    // A wider step above 100 keeps the numbers from crowding. A maximum of 120 is numbered every
    // 20, with an unnumbered tick halfway between.
    const double step = view.scaleMax > 100.0 ? 20.0 : 10.0;
    // Counted in half steps, so the loop ends after at most 51 ticks whatever the maximum.
    for (int half = 0;; ++half) {
        const double v = half * step / 2.0;
        // The tolerance keeps the last tick when the maximum falls a hair short of it, such as
        // 119.9995 for 120; the clamp below then holds that tick at the end of the scale. The
        // negated test also ends the loop when the maximum is NaN.
        if (!(v <= view.scaleMax + 0.001)) {
            break;
        }
        const double t = clampDouble(v / view.scaleMax, 0.0, 1.0);
        // The scale covers three quarters of a circle: t = 0 is at the lower left, 0.5 straight up
        // and 1 at the lower right, with the gap at the bottom.
        const double angle = t * 1.5 * std::numbers::pi + 0.75 * std::numbers::pi;
        // Even values of `half` land on a full step and count as major: with step 20, 40 leaves 0
        // and is numbered, while 30 leaves 10 and is not.
        const bool major = std::abs(std::fmod(v, step)) < 0.001;
        const double outer = 0.92 * r;
        const double inner = outer - (major ? 0.14 * r : 0.08 * r);
        // The red zone is a fixed share of the scale and independent of view.overspeed. With a
        // maximum of 120 it begins above 102, so the ticks at 110 and 120 are red.
        const ArgbColor color = t > 0.85 ? kRed : colorWithOpacity(kDirtbikeSpeedometerWhite, 0.8);
        painter.setPen(roundPen(color, major ? 2.4 * c : 1.2 * c));
        painter.drawLine(along(angle, inner), along(angle, outer));
        if (major) {
            centred(canvas, QString::fromStdString(formatFixed(v, 0)), along(angle, inner - 0.12 * r), kMuted, 0.11 * r,
                    700);
        }
    }

    // Must use the same mapping as the tick angles above, or the needle would point beside its
    // number.
    const double needle = d.frac * 1.5 * std::numbers::pi + 0.75 * std::numbers::pi;
    painter.setPen(roundPen(d.accent, 3.0 * c));
    painter.drawLine(centre, along(needle, 0.86 * r));
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(kBright));
    // Drawn after the needle to cover its inner end; the smaller dark circle then turns the hub
    // into a ring.
    painter.drawEllipse(centre, 7.5 * c, 7.5 * c);
    painter.setBrush(toQColor(kNight));
    painter.drawEllipse(centre, 4.0 * c, 4.0 * c);

    const QString unit = QString::fromStdString(view.unitLabel);
    if (view.showDigitalReadout) {
        centred(canvas, d.speedText, centre + QPointF(0, 0.3 * r), kBright, 0.34 * r, 800);
        centred(canvas, unit, centre + QPointF(0, 0.48 * r), d.accent, 0.12 * r, 700);
    } else {
        centred(canvas, unit, centre + QPointF(0, 0.44 * r), d.accent, 0.14 * r, 700);
        centred(canvas, QStringLiteral("SPEED"), centre + QPointF(0, 0.28 * r), kMuted, 0.09 * r, 700);
    }
    // Sits above the centre, clear of the readout and unit, which are below it.
    if (view.overspeed) {
        centred(canvas, QStringLiteral("OVR"), centre + QPointF(0, -0.48 * r), kRed, 0.12 * r, 800);
    }
}

void DirtbikeSpeedometerPainter::paintDigitalHud(Canvas& canvas, const QSizeF& size,
                                                 const DirtbikeSpeedViewData& view) const {
    const Derived d = derive(view);
    QPainter& painter = canvas.painter();
    const double w = size.width();
    const double h = size.height();
    const double c = clampDouble(std::min(w, h) / 220.0, 0.6, 4.0);

    QLinearGradient card(QPointF(0, 0), QPointF(w, h));
    card.setColorAt(0.0, toQColor(colorWithOpacity(0xFF0B1220u, 0.88 * d.op)));
    card.setColorAt(1.0, toQColor(colorWithOpacity(0xFF111827u, 0.96 * d.op)));
    paintRoundedCard(painter, size, 16.0 * c, card, colorWithOpacity(kDirtbikeSpeedometerWhite, 0.15 * d.op), 1.2 * c);

    paintOverlayText(canvas, d.speedText, QPointF(0.1 * w, 0.42 * h), OverlayTextAlign::left,
                     view.overspeed ? kRed : kBright, 800, 0.46 * h);
    paintOverlayText(canvas, QString::fromStdString(view.unitLabel), QPointF(0.1 * w, 0.7 * h), OverlayTextAlign::left,
                     d.accent, 700, 0.12 * h);

    constexpr int kSegments = 18;
    // Rounds to the nearest segment: 0.5 of the scale lights 9, and 0.02 lights none because 0.36
    // rounds to 0.
    const int lit = static_cast<int>(clampDouble(std::round(d.frac * kSegments), 0.0, kSegments));
    const double gap = 2.5 * c;
    // 18 segments and the 17 gaps between them fill 84% of the width exactly, from 0.08 to 0.92.
    // At 440 × 220 the gap is 2.5 and a segment about 18.2 wide.
    const double segment = (0.84 * w - (kSegments - 1) * gap) / kSegments;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < kSegments; ++i) {
        // The last two segments light up red by position alone, from about 92% of the scale,
        // whether or not view.overspeed is set.
        const ArgbColor color =
            i < lit ? colorWithOpacity(i < 16 ? kDirtbikeSpeedometerCyan : kRed, 0.95) : colorWithOpacity(kDirtbikeSpeedometerWhite, 0.12);
        painter.setBrush(toQColor(color));
        painter.drawRoundedRect(QRectF(0.08 * w + i * (gap + segment), 0.78 * h, segment, 0.08 * h), 3.0 * c, 3.0 * c);
    }
}

void DirtbikeSpeedometerPainter::paintRallyMinimal(Canvas& canvas, const QSizeF& size,
                                                   const DirtbikeSpeedViewData& view) const {
    const Derived d = derive(view);
    QPainter& painter = canvas.painter();
    const double w = size.width();
    const double h = size.height();
    const double c = clampDouble(std::min(w, h) / 220.0, 0.6, 4.0);
    paintRoundedCard(painter, size, 14.0 * c, QBrush(toQColor(colorWithOpacity(kNight, 0.84 * d.op))),
                     colorWithOpacity(kDirtbikeSpeedometerWhite, 0.14 * d.op), c);

    // Qt measures arcs counter-clockwise in 1/16 degree: from the left end (180°) clockwise over the
    // top is a negative sweep.
    const QRectF box(0.08 * w, 0.08 * h, 0.84 * w, 0.58 * h);
    // No brush for either arc: the value arc is a path, and a brush would fill the area between
    // the curve and its chord.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(roundPen(colorWithOpacity(kDirtbikeSpeedometerWhite, 0.14 * d.op), 7.0 * c));
    painter.drawArc(box, 180 * 16, -180 * 16);
    painter.setPen(roundPen(d.accent, 7.0 * c));
    // A path takes the sweep in fractional degrees, so it needs no rounding to sixteenths: 0.375
    // of the scale is -67.5°. arcMoveTo() puts the start on the arc; without it arcTo() would
    // first draw a line from the origin.
    QPainterPath value;
    value.arcMoveTo(box, 180.0);
    value.arcTo(box, 180.0, -180.0 * d.frac);
    painter.drawPath(value);

    // The number stays bright at overspeed in this style; the arc's accent and the word below the
    // arc's top carry the warning.
    centred(canvas, d.speedText, QPointF(0.5 * w, 0.52 * h), kBright, 0.4 * h, 800);
    centred(canvas, QString::fromStdString(view.unitLabel), QPointF(0.5 * w, 0.68 * h), kMuted, 0.1 * h, 700);
    if (view.overspeed) {
        centred(canvas, QStringLiteral("OVERSPEED"), QPointF(0.5 * w, 0.17 * h), kRed, 0.09 * h, 800);
    }
}

bool DirtbikeSpeedometerPainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked, so `previous` must be a painter of this same class.
    const auto& other = static_cast<const DirtbikeSpeedometerPainter&>(previous);
    return objectChanged(snapshot_, other.snapshot_) || objectChanged(settings_, other.settings_);
}

}  // namespace orvelle
