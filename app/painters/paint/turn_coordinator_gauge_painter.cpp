/*
 * Draws a turn gauge in a fixed square design space as two layers. The static layer holds the
 * face, marks, captions and empty ball tube, and is recorded under a key that carries the opacity;
 * the dynamic layer adds the banked aircraft and the ball from the two readings. Both scale their
 * positions by the same face radius, and the ball's height and travel must match the tube drawn in
 * the static layer.
 */
#include "painters/paint/turn_coordinator_gauge_painter.h"

#include <cmath>

#include <QPainterPath>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

constexpr double kTurnLetterTurnDeg = 14.0;

void turnCoordinatorDrawStaticLayer(Canvas& canvas, const GaugeGeometry& geometry, double opacity) {
    const double r = geometry.faceRadius;
    const double cx = geometry.centre.x();
    const double cy = geometry.centre.y();
    paintGaugeFace(canvas, geometry, opacity);
    paintGaugeRadialLine(canvas, geometry, -45.0, 0.7 * r, 0.85 * r, kGaugeMarkingColor, 3.0);
    paintGaugeRadialLine(canvas, geometry, -135.0, 0.7 * r, 0.85 * r, kGaugeMarkingColor, 3.0);
    paintGaugeRadialLine(canvas, geometry, -90.0, 0.7 * r, 0.85 * r, kGaugeMarkingColor, 3.0);

    // The letters sit beside their ±45° marks, at the marks' middle distance but 14° nearer the
    // wings' level: centred on the marks, as first drawn, the marks struck them through.
    const double letterSize = std::max(0.12 * r, 10.0);
    // Minus 90° is 12 o'clock, so the offset is added on one side and subtracted on the other,
    // giving −31° and −149°.
    paintCenteredText(canvas, geometry.pointAt(-45.0 + kTurnLetterTurnDeg, 0.775 * r), kGaugeMarkingColor, 700,
                      QStringLiteral("L"), letterSize);
    paintCenteredText(canvas, geometry.pointAt(-135.0 - kTurnLetterTurnDeg, 0.775 * r), kGaugeMarkingColor, 700,
                      QStringLiteral("R"), letterSize);

    QPainter& painter = canvas.painter();
    painter.setBrush(toQColor(0xFF1A1A1Au));
    painter.setPen(QPen(toQColor(0xFF4A4A4Au), 2.0));
    // The tube runs from 0.39 r to 0.51 r below the centre, its middle at the 0.45 r where
    // drawBall puts the ball; the corner radius is half the height, giving round ends.
    painter.drawRoundedRect(QRectF(cx - 0.25 * r, cy + 0.39 * r, 0.5 * r, 0.12 * r), 0.06 * r, 0.06 * r);
    painter.setPen(QPen(toQColor(kGaugeMarkingColor), 2.0, Qt::SolidLine, Qt::FlatCap));
    for (const double x : {cx - 0.072 * r, cx + 0.072 * r}) {
        painter.drawLine(QPointF(x, cy + 0.39 * r - 2.0), QPointF(x, cy + 0.51 * r + 2.0));
    }

    const double titleSize = std::max(0.08 * r, 8.0);
    paintCenteredText(canvas, QPointF(cx, cy + 0.7 * r), kGaugeMarkingColor, 700, QStringLiteral("TURN COORDINATOR"),
                      titleSize);
    paintCenteredText(canvas, QPointF(cx, cy + 0.82 * r), kGaugeMarkingColor, 500, QStringLiteral("2 MIN"),
                      0.8 * titleSize);
    // Under the 12 o'clock mark (which ends 0.7 r from the centre), not across it.
    paintCenteredText(canvas, QPointF(cx, cy - 0.6 * r), kGaugeMarkingColor, 500, QStringLiteral("NO PITCH"),
                      0.8 * titleSize);
}

void drawAircraft(Canvas& canvas, const GaugeGeometry& geometry, double bankDeg) {
    const double r = geometry.faceRadius;
    QPainter& painter = canvas.painter();
    painter.save();
    // Moving the origin before turning makes the symbol bank about its own middle, 0.15 r above
    // the gauge centre; the restore below keeps that turn from reaching the ball.
    painter.translate(geometry.centre + QPointF(0.0, -0.15 * r));
    painter.rotate(bankDeg);
    QPainterPath symbol;
    symbol.setFillRule(Qt::WindingFill);
    symbol.addEllipse(QPointF(0.0, 0.0), 0.04 * r, 0.15 * r);
    symbol.addPolygon(QPolygonF({QPointF(-0.45 * r, 0.0), QPointF(-0.1 * r, -0.03 * r), QPointF(-0.1 * r, 0.03 * r)}));
    symbol.closeSubpath();
    symbol.addPolygon(QPolygonF({QPointF(0.45 * r, 0.0), QPointF(0.1 * r, -0.03 * r), QPointF(0.1 * r, 0.03 * r)}));
    symbol.closeSubpath();
    symbol.addPolygon(QPolygonF({QPointF(-0.12 * r, 0.12 * r), QPointF(0.0, 0.15 * r), QPointF(0.12 * r, 0.12 * r)}));
    symbol.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(kGaugeNeedleColor));
    painter.drawPath(symbol);
    painter.restore();
}

void drawBall(Canvas& canvas, const GaugeGeometry& geometry, double offset) {
    const double r = geometry.faceRadius;
    const double radius = 0.042 * r;
    const QPointF centre = geometry.centre + QPointF(offset, 0.45 * r);
    // The gradient starts a quarter radius up and left of the ball's middle, which sets the
    // highlight off centre; past its radius the last colour carries on to the far edge.
    QRadialGradient fill(centre - QPointF(radius / 4.0, radius / 4.0), radius);
    fill.setColorAt(0.0, toQColor(0xFF4A4A4Au));
    fill.setColorAt(0.5, toQColor(0xFF2A2A2Au));
    fill.setColorAt(1.0, toQColor(0xFF0A0A0Au));
    QPainter& painter = canvas.painter();
    painter.setBrush(fill);
    painter.setPen(QPen(toQColor(0xFF5A5A5Au), 1.0));
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace

TurnCoordinatorGaugePainter::TurnCoordinatorGaugePainter(double turnRateDegPerSec, double lateralAccelerationG,
                                                         double opacity)
    : turnRateDegPerSec_(turnRateDegPerSec), lateralAccelerationG_(lateralAccelerationG), opacity_(opacity) {}

void TurnCoordinatorGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

std::string TurnCoordinatorGaugePainter::staticLayerKey() const {
    // The key does not vary with the canvas size, and the readings are left out because they touch
    // only the dynamic layer. Anything new the static layer depends on must join the key.
    return gaugeLayerKey("turnCoordinator", QSizeF(kGaugeDesignSide, kGaugeDesignSide), {gaugeKeyNumber(opacity_, 3)});
}

void TurnCoordinatorGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    paintGaugeLayers(
        canvas, size, staticLayerKey(),
        [this](Canvas& recording, const GaugeGeometry& geometry) { paintStaticLayer(recording, geometry); },
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); });
}

void TurnCoordinatorGaugePainter::paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    turnCoordinatorDrawStaticLayer(canvas, geometry, opacity_);
}

void TurnCoordinatorGaugePainter::paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    const double r = geometry.faceRadius;
    // A rate of 1.5 gives 15°, and from 3 on the bank stays at 30°; a positive rate turns the
    // symbol clockwise.
    drawAircraft(canvas, geometry, clampDouble(finiteOrZero(turnRateDegPerSec_) * 10.0, -30.0, 30.0));
    // An acceleration of 0.2 moves the ball 0.08 r, and the stop comes at 0.4375. There its edge
    // is 0.175 r + 0.042 r = 0.217 r out, still within the tube's 0.25 r.
    drawBall(canvas, geometry, clampDouble(finiteOrZero(lateralAccelerationG_) * 0.4 * r, -0.175 * r, 0.175 * r));
}

bool TurnCoordinatorGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const TurnCoordinatorGaugePainter&>(previous);
    // These three values are the painter's whole state; a new field that alters the picture must
    // be compared here too.
    return numberChanged(turnRateDegPerSec_, other.turnRateDegPerSec_) ||
           numberChanged(lateralAccelerationG_, other.lateralAccelerationG_) || numberChanged(opacity_, other.opacity_);
}

}  // namespace orvelle
