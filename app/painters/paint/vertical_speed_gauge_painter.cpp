/*
 * Draws a vertical speed dial in two layers and formats its readout text. paint enters the design
 * space, where paintDesign hands paintGaugeLayers a key and two callbacks: face, ticks and
 * lettering go into the layer kept under that key, while needle, hub and readout are drawn on
 * every paint. Ticks and needle share one speed-to-angle mapping, so the needle meets the mark for
 * its speed. The speed is limited to the dial's range when it is shown, and the stored value stays
 * raw.
 */
#include "painters/paint/vertical_speed_gauge_painter.h"

#include <cmath>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

// The numeral is in hundreds of feet per minute and carries no sign, so 1000 and -1000 both read
// "10".
struct VsiTick {
    double value;
    const char* numeral;
    bool major;
};

constexpr VsiTick kVsiTicks[] = {
    {0, "0", true},     {500, "5", false},   {1000, "10", true},   {1500, "15", false}, {2000, "20", true},
    {-500, "5", false}, {-1000, "10", true}, {-1500, "15", false}, {-2000, "20", true},
};

// Linear, with 0 at angle 0 and climbs at negative angles: 500 gives -37.5 and -2000 gives 150.
// The two ends stay 60 degrees apart, so full climb and full descent never share a place.
double verticalSpeedDialAngle(double fpm) {
    return fpm / 2000.0 * -150.0;
}

// The speed the dial shows: kept in ±2000, at rest (0) when not finite.
double shownSpeed(double fpm) {
    // An infinite speed also rests at 0 rather than at an end of the scale.
    return std::isfinite(fpm) ? clampDouble(fpm, -2000.0, 2000.0) : 0.0;
}

void verticalSpeedDrawStaticLayer(Canvas& canvas, const GaugeGeometry& geometry, double opacity, bool compact) {
    const double r = geometry.faceRadius;
    paintGaugeFace(canvas, geometry, opacity);
    const double numeralSize = compact ? std::max(0.09 * r, 8.0) : std::max(0.12 * r, 10.0);
    for (const VsiTick& tick : kVsiTicks) {
        const double angle = verticalSpeedDialAngle(tick.value);
        // Ticks share the outer end 0.92 r; a major one starts at 0.80 r and a minor one at 0.86
        // r. The numeral sits 0.1 r further in.
        const double inner = 0.92 * r - (tick.major ? 0.12 : 0.06) * r;
        paintGaugeRadialLine(canvas, geometry, angle, inner, 0.92 * r, kGaugeMarkingColor, tick.major ? 2.5 : 1.5);
        // A compact dial keeps the numerals of 0, ±1000 and ±2000. For -1000 fmod gives -0.0,
        // which still equals 0.0.
        const bool numeral = !compact || std::fmod(tick.value, 1000.0) == 0.0;
        if (numeral) {
            paintCenteredText(canvas, geometry.pointAt(angle, inner - 0.1 * r), kGaugeMarkingColor, 800,
                              QString::fromLatin1(tick.numeral), numeralSize);
        }
    }
    if (!compact) {
        const QPointF c = geometry.centre;
        const double sideSize = std::max(0.1 * r, 10.0);
        paintCenteredText(canvas, c + QPointF(-0.4 * r, -0.25 * r), kGaugeMarkingColor, 700, QStringLiteral("UP"),
                          sideSize);
        paintCenteredText(canvas, c + QPointF(-0.4 * r, 0.25 * r), kGaugeMarkingColor, 700, QStringLiteral("DN"),
                          sideSize);
        const double titleSize = std::max(0.08 * r, 8.0);
        paintCenteredText(canvas, c + QPointF(0.15 * r, 0.15 * r), kGaugeMarkingColor, 700,
                          QStringLiteral("VERTICAL SPEED"), titleSize);
        paintCenteredText(canvas, c + QPointF(0.15 * r, 0.28 * r), kGaugeMarkingColor, 700,
                          QStringLiteral("100 FEET PER MIN"), titleSize);
    }
}

}  // namespace

QString verticalSpeedReadoutText(double verticalSpeedFpm) {
    // Tested before shownSpeed, which would turn the value into 0 and make it read as level
    // flight.
    if (!std::isfinite(verticalSpeedFpm)) {
        return QString::fromLatin1(kGaugeReadoutDashes);
    }
    // 1234 gives 246.8, then 247, then 1235. The speed is already within ±2000, so the cast cannot
    // overflow, and going through int turns a rounded -0.0 into a plain 0.
    const int n = static_cast<int>(std::round(shownSpeed(verticalSpeedFpm) / 5.0)) * 5;
    return n >= 1 ? QStringLiteral("+%1").arg(n) : QString::number(n);
}

VerticalSpeedGaugePainter::VerticalSpeedGaugePainter(double verticalSpeedFpm, double opacity, bool compact)
    : verticalSpeedFpm_(verticalSpeedFpm), opacity_(opacity), compact_(compact) {}

void VerticalSpeedGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

// Holds what the static layer depends on besides geometry. The speed is left out so that a moving
// needle reuses the layer; a new input to the static drawing must be added here, or a stale layer
// would be shown.
std::string VerticalSpeedGaugePainter::staticLayerKey() const {
    return gaugeLayerKey("verticalSpeed", QSizeF(kGaugeDesignSide, kGaugeDesignSide),
                         {gaugeKeyFlag(compact_), gaugeKeyNumber(opacity_, 3)});
}

void VerticalSpeedGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    // Needle, hub and readout lie on the face, where the bezel clip cuts nothing (the readout's
    // box keeps even nineteen digits inside the dial): drawn without it, whose clip path costs
    // about what the layer does.
    paintGaugeLayers(
        canvas, size, staticLayerKey(),
        [this](Canvas& recording, const GaugeGeometry& geometry) { paintStaticLayer(recording, geometry); },
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); },
        GaugeDynamicReach::withinFace);
}

void VerticalSpeedGaugePainter::paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    verticalSpeedDrawStaticLayer(canvas, geometry, opacity_, compact_);
}

void VerticalSpeedGaugePainter::paintDynamicLayer(Canvas& target, const GaugeGeometry& geometry) const {
    const double r = geometry.faceRadius;
    const double v = shownSpeed(verticalSpeedFpm_);
    paintGaugeNeedle(target, geometry.centre, verticalSpeedDialAngle(v), 0.7 * r, 0.15 * r, 0.04 * r);
    paintGaugeHub(target, geometry.centre, 0.08 * r);
    const double width = compact_ ? 0.42 * r : 0.5 * r;
    const double height = compact_ ? 0.16 * r : 0.2 * r;
    const double centreY = geometry.centre.y() - (compact_ ? 0.38 : 0.45) * r;
    const double fontSize = compact_ ? std::max(0.62 * height, 8.0) : std::max(0.65 * height, 10.0);
    // Rounded as the readout is, so colour and text agree: -2 shows "0" in the normal colour, -2.5
    // shows "-5" in the descent colour.
    const bool descending = std::round(v / 5.0) < 0.0;
    // The text is made from the raw speed, not v, so that a speed that is not finite shows dashes
    // while the needle rests at 0.
    paintReadoutBox(target, descending ? 0xFFFF6B6Bu : kGaugeReadoutColor,
                    QRectF(geometry.centre.x() - width / 2.0, centreY - height / 2.0, width, height),
                    verticalSpeedReadoutText(verticalSpeedFpm_), fontSize);
}

bool VerticalSpeedGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked: previous must be a painter of this same class.
    const auto& other = static_cast<const VerticalSpeedGaugePainter&>(previous);
    return numberChanged(verticalSpeedFpm_, other.verticalSpeedFpm_) || compact_ != other.compact_ ||
           numberChanged(opacity_, other.opacity_);
}

}  // namespace orvelle
