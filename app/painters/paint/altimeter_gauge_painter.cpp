/*
 * Draws an altimeter dial in two layers within a fixed design space. The static layer, with the
 * face, marks, digits and titles, varies only with the opacity, so that alone tells its recordings
 * apart. The dynamic layer splits one altitude into two needle angles and a readout. Both layers
 * measure angles clockwise from three o'clock, so each subtracts 90 degrees to put zero at the
 * top.
 */
#include "painters/paint/altimeter_gauge_painter.h"

#include <cmath>

#include "canvas/paint/canvas.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

void altimeterDrawStaticLayer(Canvas& canvas, const GaugeGeometry& geometry, double opacity) {
    const double r = geometry.faceRadius;
    paintGaugeFace(canvas, geometry, opacity);
    const double digitSize = std::max(0.14 * r, 12.0);
    for (int i = 0; i < 50; ++i) {
        // Fifty marks lie 7.2 degrees apart and every fifth has a digit: i = 5 is at -54 degrees
        // and reads 1. One mark is worth 20 ft to the long needle and 200 ft to the short one.
        const double angle = i / 50.0 * 360.0 - 90.0;
        const bool major = i % 5 == 0;
        paintGaugeRadialLine(canvas, geometry, angle, 0.92 * r - (major ? 0.1 : 0.05) * r, 0.92 * r, kGaugeMarkingColor,
                             major ? 2.5 : 1.0);
        if (major) {
            paintCenteredText(canvas, geometry.pointAt(angle, 0.72 * r), kGaugeMarkingColor, 800,
                              QString::number(i / 5), digitSize);
        }
    }
    const double titleSize = std::max(0.09 * r, 8.0);
    paintCenteredText(canvas, geometry.centre + QPointF(0.0, 0.22 * r), kGaugeMarkingColor, 700,
                      QStringLiteral("ALTITUDE"), titleSize);
    paintCenteredText(canvas, geometry.centre + QPointF(0.0, 0.35 * r), kGaugeMarkingColor, 700, QStringLiteral("FEET"),
                      titleSize);
}

}  // namespace

AltimeterGaugePainter::AltimeterGaugePainter(double altitudeFt, double opacity)
    : altitudeFt_(altitudeFt), opacity_(opacity) {}

void AltimeterGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

std::string AltimeterGaugePainter::staticLayerKey() const {
    // The altitude must stay out of the key, or each new height would make another recording.
    return gaugeLayerKey("altimeter", QSizeF(kGaugeDesignSide, kGaugeDesignSide), {gaugeKeyNumber(opacity_, 3)});
}

void AltimeterGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    // Needles, hub and readout lie on the face, where the bezel clip cuts nothing (the readout's
    // box keeps even nineteen digits inside the dial): drawn without it, whose clip path costs
    // about what the layer does.
    paintGaugeLayers(
        canvas, size, staticLayerKey(),
        [this](Canvas& recording, const GaugeGeometry& geometry) { paintStaticLayer(recording, geometry); },
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); },
        GaugeDynamicReach::withinFace);
}

void AltimeterGaugePainter::paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    altimeterDrawStaticLayer(canvas, geometry, opacity_);
}

void AltimeterGaugePainter::paintDynamicLayer(Canvas& target, const GaugeGeometry& geometry) const {
    const double r = geometry.faceRadius;
    const bool known = std::isfinite(altitudeFt_);
    // std::max alone would let positive infinity through, and std::fmod of infinity is NaN, so the
    // finite test comes first.
    const double a = known ? std::max(altitudeFt_, 0.0) : 0.0;
    // Each remainder is the needle's place among the ten digits. 12,345 ft gives 2.345 thousands
    // and 3.45 hundreds, so the short needle stands at -5.58 degrees and the long one at 34.2.
    // Both wrap: at 10,000 ft they are back at the top, and only the readout tells that height
    // from zero.
    const double thousands = std::fmod(a / 1000.0, 10.0);
    const double hundreds = std::fmod(a / 100.0, 10.0);
    // The short, wide needle goes first so that the long, thin one stays visible when they
    // overlap; the hub then covers the pivot of both.
    paintGaugeNeedle(target, geometry.centre, thousands * 36.0 - 90.0, 0.45 * r, 0.1 * r, 0.06 * r);
    paintGaugeNeedle(target, geometry.centre, hundreds * 36.0 - 90.0, 0.7 * r, 0.12 * r, 0.035 * r);
    paintGaugeHub(target, geometry.centre, 0.08 * r);
    const double height = 0.22 * r;
    const QRectF box(geometry.centre.x() - 0.275 * r, geometry.centre.y() - 0.35 * r - height / 2.0, 0.55 * r, height);
    paintReadoutBox(target, kGaugeReadoutColor, box, readoutText(), std::max(0.7 * height, 12.0));
}

QString AltimeterGaugePainter::readoutText() const {
    // A value that is not finite is passed on unchanged. Were it clamped as well, negative
    // infinity would read 0 instead of dashes.
    return gaugeReadoutInteger(std::isfinite(altitudeFt_) ? std::max(altitudeFt_, 0.0) : altitudeFt_);
}

bool AltimeterGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const AltimeterGaugePainter&>(previous);
    // Altitude and opacity are all the state there is; a field added to the painter must be
    // compared here too.
    return numberChanged(altitudeFt_, other.altitudeFt_) || numberChanged(opacity_, other.opacity_);
}

}  // namespace orvelle
