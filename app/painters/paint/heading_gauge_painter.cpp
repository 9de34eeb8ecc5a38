/*
 * Draws a compass dial whose card turns by the negative of the heading while the lubber mark,
 * aircraft symbol and digits stay still. A paint is scaled into the design space, handed to the
 * shared gauge frame as a purely dynamic layer, and then laid back to front: face, card, fixed
 * marks, readout box. The parts that don't turn are replayed from kept pictures, so only the
 * ticks, numerals and readout are drawn afresh. The readout text is worked out from the raw
 * heading, separately from the card's angle.
 */
#include "painters/paint/heading_gauge_painter.h"

#include <cmath>
#include <vector>

#include <QLineF>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

// Takes no heading because its picture is kept and replayed at every heading. The box given in
// drawCard leaves 2 units around this radius, so a larger disc needs a larger box there.
void drawCardDisc(Canvas& canvas, const GaugeGeometry& geometry) {
    QPainter& painter = canvas.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(0xFF1A1A1Au));
    painter.drawEllipse(geometry.centre, 0.92 * geometry.faceRadius, 0.92 * geometry.faceRadius);
}

// Bearing k sits k degrees clockwise from the card's top, so turning the card by minus the heading
// brings the heading under the lubber mark: at 90, the E placed at 3 o'clock moves to 12 o'clock.
void drawCard(Canvas& canvas, const GaugeGeometry& geometry, double headingDeg) {
    const double r = geometry.faceRadius;
    // The card's disc is the same at every heading: kept as one picture, whose raster is laid
    // rather than the disc filled again (its fill was a third of the dial's instructions).
    const QRectF disc(geometry.centre.x() - 0.92 * r - 2.0, geometry.centre.y() - 0.92 * r - 2.0, 1.84 * r + 4.0,
                      1.84 * r + 4.0);
    paintKeptGaugeMarks(canvas, geometry, "headingCardDisc", disc, drawCardDisc);
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.translate(geometry.centre);
    painter.rotate(-headingDeg);
    // The painter's origin is already the dial's centre, so the card's own centre is zero; using
    // geometry.centre here would shift the marks twice.
    const GaugeGeometry card{QPointF(0.0, 0.0), geometry.bezelRadius, r};
    // The marks gathered by width, major (every 30 degrees), mid (every 10), minor (every 5),
    // so that each width goes to the painter in one call (see paintGaugeLines).
    const double lengths[] = {0.12 * r, 0.08 * r, 0.04 * r};
    const double widths[] = {2.5, 1.5, 1.0};
    std::vector<GaugeLine> marks;
    for (int kind = 0; kind < 3; ++kind) {
        for (int k = 0; k < 360; k += 5) {
            // The coarsest step wins: 60 divides by 30, 10 and 5 but counts as major. That gives
            // 12 major, 24 mid and 36 minor marks, in three runs of equal width.
            if ((k % 30 == 0 ? 0 : (k % 10 == 0 ? 1 : 2)) == kind) {
                // Less 90 because angle 0 is at 3 o'clock while north belongs at the top.
                marks.push_back({QLineF(card.pointAt(k - 90.0, 0.92 * r - lengths[kind]), card.pointAt(k - 90.0, 0.92 * r)),
                                 widths[kind]});
            }
        }
    }
    paintGaugeLines(canvas, marks, kGaugeMarkingColor);
    const double numeralSize = std::max(0.12 * r, 10.0);
    for (int k = 0; k < 360; k += 30) {
        QString label;
        ArgbColor color = kGaugeMarkingColor;
        double size = numeralSize;
        switch (k) {
            case 0:
                label = QStringLiteral("N");
                color = kGaugeIndexColor;
                break;
            case 90:
                label = QStringLiteral("E");
                break;
            case 180:
                label = QStringLiteral("S");
                break;
            case 270:
                label = QStringLiteral("W");
                break;
            default:
                // Tens of degrees: 30 reads "3" and 330 reads "33".
                label = QString::number(k / 10);
                break;
        }
        if (k % 90 == 0) {
            size = 1.2 * numeralSize;
        }
        canvas.save();
        // The move happens in the turned frame, so the numeral travels with the card; turning back
        // by the heading afterwards keeps it upright. Swapped, the numerals would stay put while
        // the ticks turned.
        painter.translate(card.pointAt(k - 90.0, 0.70 * r));
        painter.rotate(headingDeg);
        paintCenteredText(canvas, QPointF(0.0, 0.0), color, 800, label, size);
        canvas.restore();
    }
    canvas.restore();
}

// Anything added here must stay within the box that paintDynamicLayer passes; its 3 spare units
// cover the 1.5 by which the round caps overrun the line ends.
void headingDrawFixedMarks(Canvas& canvas, const GaugeGeometry& geometry) {
    const double r = geometry.faceRadius;
    const double cx = geometry.centre.x();
    const double cy = geometry.centre.y();
    QPainter& painter = canvas.painter();
    const QColor amber = toQColor(kGaugeIndexColor);
    QPainterPath lubber;
    lubber.moveTo(cx, cy - 0.95 * r);
    lubber.lineTo(cx - 0.06 * r, cy - 0.82 * r);
    lubber.lineTo(cx + 0.06 * r, cy - 0.82 * r);
    lubber.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(amber);
    painter.drawPath(lubber);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(amber, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(cx, cy - 0.25 * r), QPointF(cx, cy + 0.15 * r));
    painter.drawLine(QPointF(cx - 0.25 * r, cy), QPointF(cx + 0.25 * r, cy));
    painter.drawLine(QPointF(cx - 0.1 * r, cy + 0.12 * r), QPointF(cx + 0.1 * r, cy + 0.12 * r));
    painter.setPen(Qt::NoPen);
    painter.setBrush(amber);
    painter.drawEllipse(QPointF(cx, cy - 0.25 * r), 0.03 * r, 0.03 * r);
}

}  // namespace

QString headingReadoutText(double headingDeg) {
    // Must come first, as converting NaN or infinity to int below is undefined.
    if (!std::isfinite(headingDeg)) {
        return QString::fromLatin1(kGaugeReadoutDashes) + QChar(0x00B0);
    }
    // The remainder of the rounded value is exact, whatever its size.
    double degrees = std::fmod(std::round(headingDeg), 360.0);
    // fmod keeps the sign, so -10 becomes 350. Rounding before the remainder makes 359.6 read 000
    // rather than 360.
    if (degrees < 0.0) {
        degrees += 360.0;
    }
    return QStringLiteral("%1").arg(static_cast<int>(degrees), 3, 10, QChar('0')) + QChar(0x00B0);
}

HeadingGaugePainter::HeadingGaugePainter(double headingDeg, double opacity)
    : headingDeg_(headingDeg), opacity_(opacity) {}

void HeadingGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

// Going without the clip relies on the marks staying inside the bezel; the lubber tip, at 0.95 of
// the face radius, reaches farthest.
void HeadingGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    paintGaugeLayers(
        canvas, size, std::nullopt, {},
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); },
        GaugeDynamicReach::withinFace);
}

void HeadingGaugePainter::paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    // Turning the card by a huge angle loses every digit; the remainder keeps the card where it
    // points.
    const double heading = std::isfinite(headingDeg_) ? std::fmod(headingDeg_, 360.0) : 0.0;
    const double r = geometry.faceRadius;
    paintCachedGaugeFace(canvas, geometry, opacity_, GaugeDynamicReach::withinFace);
    drawCard(canvas, geometry, heading);
    // The lubber mark and the aircraft symbol, strokes a little over their width wide.
    const QRectF marks(geometry.centre.x() - 0.25 * r - 3.0, geometry.centre.y() - 0.95 * r - 3.0, 0.5 * r + 6.0,
                       1.1 * r + 6.0);
    paintKeptGaugeMarks(canvas, geometry, "headingMarks", marks, headingDrawFixedMarks);
    const double height = 0.2 * r;
    const QRectF box(geometry.centre.x() - 0.225 * r, geometry.centre.y() + 0.44 * r - height / 2.0, 0.45 * r, height);
    paintReadoutBox(canvas, kGaugeReadoutColor, box, headingReadoutText(headingDeg_), std::max(0.7 * height, 12.0));
}

// The cast is unchecked: `previous` must be a HeadingGaugePainter.
bool HeadingGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const HeadingGaugePainter&>(previous);
    return numberChanged(headingDeg_, other.headingDeg_) || numberChanged(opacity_, other.opacity_);
}

}  // namespace orvelle
