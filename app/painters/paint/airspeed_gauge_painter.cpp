/*
 * Draws an airspeed dial in two layers within a fixed design space. The static layer holds the
 * face, bands, scale and titles and is looked up by a key made of the settings it draws; the
 * dynamic layer holds the needle, hub and readout and depends on the speed. Bands and speed stay
 * in knots throughout, and dialAngle is the one place that turns knots into an angle. The display
 * unit affects just the scale marks, the unit label and the readout.
 */
#include "painters/paint/airspeed_gauge_painter.h"

#include <cmath>

#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

// Normalised bands span at most 500 knots, under 100 marks in any unit; a bound for bands that were
// not normalised.
constexpr int kMostScaleMarks = 1000;

// One shared object for each painter built without settings, so they all hold the same pointer.
const AviationOverlaySettings::Ptr& airspeedDefaultSettings() {
    static const AviationOverlaySettings::Ptr settings = std::make_shared<const AviationOverlaySettings>();
    return settings;
}

// Degrees on the dial for a speed in knots: min at -150, max at +150, clockwise over the top.
double dialAngle(double knots, const AirspeedBands& bands) {
    // With a dial from 0 to 200 knots, 50 knots gives 0.25 * 300 - 150 = -75. The band maximum
    // must differ from the minimum, or this divides by zero. Nothing is clamped here, so a speed
    // outside the bands gives an angle outside the dial.
    return (knots - bands.min()) / (bands.max() - bands.min()) * 300.0 - 150.0;
}

void drawBand(Canvas& canvas, const GaugeGeometry& geometry, const AirspeedBands& bands, double start, double end,
              ArgbColor color, double radius) {
    const double from = dialAngle(start, bands);
    const double sweep = dialAngle(end, bands) - from;
    QPainterPath arc;
    const QRectF circle(geometry.centre.x() - radius, geometry.centre.y() - radius, 2.0 * radius, 2.0 * radius);
    // Qt's arcs turn counter-clockwise; the dial's angles turn clockwise.
    arc.arcMoveTo(circle, -from);
    arc.arcTo(circle, -from, -sweep);
    QPainter& painter = canvas.painter();
    painter.setBrush(Qt::NoBrush);
    // Flat caps end the stroke exactly at the band's two speeds; round or square ones would run
    // half a pen width past them.
    painter.setPen(QPen(toQColor(color), 0.05 * geometry.faceRadius, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(arc);
}

// The result is kept under staticLayerKey, so anything this function reads from the settings must
// also go into that key. Otherwise a changed setting would go on showing the old recording.
void drawStaticLayer(Canvas& canvas, const GaugeGeometry& geometry, const AviationOverlaySettings& settings,
                     bool compact) {
    const double r = geometry.faceRadius;
    const AirspeedBands& bands = settings.airspeedBands();
    paintGaugeFace(canvas, geometry, settings.gaugeBackgroundOpacity());
    drawBand(canvas, geometry, bands, bands.whiteStart(), bands.whiteEnd(), 0xFFF0F0F0u, 0.88 * r);
    drawBand(canvas, geometry, bands, bands.greenStart(), bands.greenEnd(), 0xFF22C55Eu, 0.94 * r);
    drawBand(canvas, geometry, bands, bands.yellowStart(), bands.yellowEnd(), 0xFFEAB308u, 0.94 * r);
    // The strokes are 0.05 r wide, so the white band covers 0.855 r to 0.905 r and the green and
    // yellow ones 0.915 r to 0.965 r. The red line runs from the inner edge of the first to the
    // outer edge of the second.
    paintGaugeRadialLine(canvas, geometry, dialAngle(bands.redStart(), bands), 0.855 * r, 0.965 * r, 0xFFDC2626u, 4.0);

    const AirspeedUnitScale scale = airspeedUnitScale(settings.airspeedUnit());
    const double minU = bands.min() * scale.factorFromKnots;
    const double maxU = bands.max() * scale.factorFromKnots;
    const double numeralSize = compact ? std::max(0.11 * r, 8.0) : std::max(0.14 * r, 10.0);
    if (std::isfinite(minU) && std::isfinite(maxU)) {
        // The first mark is the first multiple of the minor step at or above the minimum: 40 knots
        // is 46.03 mph, so the scale starts at 50. Whole numbers keep the remainder tests below
        // exact.
        int64_t u = saturatingInt64(std::ceil(minU / scale.minorStep) * scale.minorStep);
        for (int count = 0; static_cast<double>(u) <= maxU && count < kMostScaleMarks; ++count, u += scale.minorStep) {
            // Marks are counted in the display unit, but the dial is laid out in knots, so each
            // one is converted back: 50 mph sits at 43.4 knots.
            const double angle = dialAngle(static_cast<double>(u) / scale.factorFromKnots, bands);
            const bool major = u % scale.majorStep == 0;
            const bool mid = !major && u % scale.midStep == 0;
            const double length = major ? 0.12 * r : (mid ? 0.08 * r : 0.04 * r);
            const double width = major ? 2.5 : (mid ? 1.5 : 1.0);
            paintGaugeRadialLine(canvas, geometry, angle, 0.82 * r - length, 0.82 * r, kGaugeMarkingColor, width);
            // Compact dials number every second major mark: in knots 0, 40, 80 instead of 0, 20,
            // 40.
            const bool numeral = major && (!compact || u % (2 * scale.majorStep) == 0);
            if (numeral) {
                paintCenteredText(canvas, geometry.pointAt(angle, 0.60 * r), kGaugeMarkingColor, 800,
                                  QString::number(static_cast<qlonglong>(u)), numeralSize);
            }
        }
    }
    if (!compact) {
        const double titleSize = std::max(0.09 * r, 8.0);
        paintCenteredText(canvas, geometry.centre + QPointF(0.0, 0.18 * r), kGaugeMarkingColor, 700,
                          QStringLiteral("AIRSPEED"), titleSize);
        paintCenteredText(canvas, geometry.centre + QPointF(0.0, 0.32 * r), kGaugeMarkingColor, 700, scale.label,
                          titleSize);
    }
}

}  // namespace

// Each step is twice the one before it, so a major mark also falls on the mid and minor steps. The
// kph steps are double the others: a dial from 0 to 200 knots gets 38 marks in kph and 41 in
// knots.
AirspeedUnitScale airspeedUnitScale(AviationAirspeedUnit unit) {
    switch (unit) {
        case AviationAirspeedUnit::mph:
            return {1.150779448, QStringLiteral("MPH"), 5, 10, 20};
        case AviationAirspeedUnit::kph:
            return {1.852, QStringLiteral("KPH"), 10, 20, 40};
        case AviationAirspeedUnit::knots:
            break;
    }
    return {1.0, QStringLiteral("KNOTS"), 5, 10, 20};
}

AirspeedBands airspeedBandsInUnit(const AviationOverlaySettings& settings) {
    return settings.airspeedBands().scaledBy(airspeedUnitScale(settings.airspeedUnit()).factorFromKnots);
}

// Null settings are replaced here, which is why the other methods dereference settings_ without a
// check.
AirspeedGaugePainter::AirspeedGaugePainter(double airspeedKnots, AviationOverlaySettings::Ptr settings, bool compact)
    : airspeedKnots_(airspeedKnots), settings_(settings ? std::move(settings) : airspeedDefaultSettings()), compact_(compact) {}

void AirspeedGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

// Holds the unit, the compact flag, the opacity and the nine band values, which is what the static
// layer draws from. The speed and the readout switch are left out because they affect only the
// dynamic layer; with the speed in the key, each new reading would need its own recording. The
// design side stands in for the widget's size, so gauges of different sizes share a key.
std::string AirspeedGaugePainter::staticLayerKey() const {
    const AirspeedBands& bands = settings_->airspeedBands();
    return gaugeLayerKey("airspeed", QSizeF(kGaugeDesignSide, kGaugeDesignSide),
                         {gaugeKeyFlag(compact_),
                          std::string(kAviationAirspeedUnitNames[static_cast<size_t>(settings_->airspeedUnit())]),
                          gaugeKeyNumber(settings_->gaugeBackgroundOpacity(), 3), gaugeKeyNumber(bands.min(), 2),
                          gaugeKeyNumber(bands.max(), 2), gaugeKeyNumber(bands.whiteStart(), 2),
                          gaugeKeyNumber(bands.whiteEnd(), 2), gaugeKeyNumber(bands.greenStart(), 2),
                          gaugeKeyNumber(bands.greenEnd(), 2), gaugeKeyNumber(bands.yellowStart(), 2),
                          gaugeKeyNumber(bands.yellowEnd(), 2), gaugeKeyNumber(bands.redStart(), 2)});
}

void AirspeedGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    paintGaugeLayers(
        canvas, size, staticLayerKey(),
        [this](Canvas& recording, const GaugeGeometry& geometry) { paintStaticLayer(recording, geometry); },
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); });
}

void AirspeedGaugePainter::paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    drawStaticLayer(canvas, geometry, *settings_, compact_);
}

void AirspeedGaugePainter::paintDynamicLayer(Canvas& target, const GaugeGeometry& geometry) const {
    const AviationOverlaySettings& settings = *settings_;
    const double r = geometry.faceRadius;
    const AirspeedBands& bands = settings.airspeedBands();
    // A speed that is not finite rests the needle at the dial's minimum.
    const double shown =
        std::isfinite(airspeedKnots_) ? clampDouble(airspeedKnots_, bands.min(), bands.max()) : bands.min();
    // Only the needle uses the clamped speed. On a dial ending at 200 knots, a speed of 260 rests
    // the needle at 150 degrees while the readout still gives 260.
    paintGaugeNeedle(target, geometry.centre, dialAngle(shown, bands), 0.7 * r, 0.15 * r, 0.04 * r);
    paintGaugeHub(target, geometry.centre, 0.08 * r);
    // Drawn after the needle and hub, so the box lies over the needle where they cross.
    if (!compact_ && settings.showAirspeedDigitalReadout()) {
        const double height = 0.22 * r;
        const QRectF box(geometry.centre.x() - 0.25 * r, geometry.centre.y() - 0.25 * r - height / 2.0, 0.5 * r,
                         height);
        paintReadoutBox(target, kGaugeReadoutColor, box, readoutText(), std::max(0.7 * height, 12.0));
    }
}

QString AirspeedGaugePainter::readoutText() const {
    // A speed that is not finite stays so through the multiplication, which lets the formatter see
    // it and give dashes.
    return gaugeReadoutInteger(airspeedKnots_ * airspeedUnitScale(settings_->airspeedUnit()).factorFromKnots);
}

bool AirspeedGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const AirspeedGaugePainter&>(previous);
    // The settings go through objectChanged as a shared object, while the speed is compared as a
    // number.
    return numberChanged(airspeedKnots_, other.airspeedKnots_) || compact_ != other.compact_ ||
           objectChanged(settings_, other.settings_);
}

}  // namespace orvelle
