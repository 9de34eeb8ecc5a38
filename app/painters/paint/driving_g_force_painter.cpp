/*
 * Draws a G-force as a dot on a round dial, with its magnitude in figures below, or a notice when
 * the force is unknown. paint() fits a fixed 240 × 280 design into the canvas and paintDesign()
 * works in those units alone. What stays the same while the dot moves is drawn through a raster
 * cache shared by all painters of this class, keyed by one of three states; the dot and the
 * figures are drawn on top each time. The other drawing helpers assume the design's coordinates
 * too, so they must run after the scaling in paint().
 */
#include "painters/paint/driving_g_force_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/font_registry.h"
#include "core/number_format.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/model/painter_repaint.h"
#include "painters/paint/list_raster_cache.h"

namespace orvelle {

namespace {

constexpr double kDesignWidth = 240.0;
constexpr double kDesignHeight = 280.0;
const QPointF kDialCentre(120.0, 112.0);
// Ties the drawing to the force: 75 design units are 1 G, for the rings as well as for the dot.
constexpr double kOneGRadius = 75.0;

constexpr ArgbColor kDrivingGForceMuted = 0xFF91A7B8u;
constexpr ArgbColor kDrivingGForceCyan = 0xFF7DE8EDu;
constexpr ArgbColor kDrivingGForceAmber = 0xFFFFBC74u;
constexpr ArgbColor kDrivingGForceBright = 0xFFF5FAFFu;
constexpr ArgbColor kRing = 0xFF415461u;

void strokeCircle(QPainter& painter, double radius, double width, ArgbColor color) {
    // Without this the brush left by an earlier fillCircle() would fill the ring and cover what
    // lies inside it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(color), width));
    painter.drawEllipse(kDialCentre, radius, radius);
}

void fillCircle(QPainter& painter, const QPointF& centre, double radius, ArgbColor color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(color));
    painter.drawEllipse(centre, radius, radius);
}

// The card, the dial and its labels: all that holds still while the dot moves, with the outer
// ring's colour (`over`) the one thing about them that changes.
void paintStillDesign(Canvas& canvas, bool over) {
    QPainter& painter = canvas.painter();
    // Inset by one unit so that the border, half of which lies outside the rectangle, stays within
    // the 240 × 280 area handed to the raster cache.
    const QRectF card(QPointF(1, 1), QPointF(239, 279));
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0.0, toQColor(0xF020303Fu));
    fill.setColorAt(1.0, toQColor(0xEE09131Eu));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 26, 26);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(0xFF405463u), 1.0));
    painter.drawRoundedRect(card, 26, 26);

    fillCircle(painter, kDialCentre, kOneGRadius, 0x55050D15u);
    strokeCircle(painter, 37.5, 1.0, kRing);
    // The inner ring at 37.5 marks half a G, this one 1 G, and it turns amber once the force goes
    // beyond it.
    strokeCircle(painter, kOneGRadius, 1.4, over ? kDrivingGForceAmber : kRing);
    // Flat caps end the cross lines exactly on the outer ring, at 120 ± 75 and 112 ± 75; a square
    // cap would stick out past it.
    painter.setPen(QPen(toQColor(0xFF30424Fu), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(45, 112), QPointF(195, 112));
    painter.drawLine(QPointF(120, 37), QPointF(120, 187));
    fillCircle(painter, kDialCentre, 2.0, kDrivingGForceMuted);
    painter.setPen(QPen(toQColor(colorWithOpacity(kDrivingGForceMuted, 0.65)), 1.3, Qt::SolidLine, Qt::FlatCap));
    // One tick every 30 degrees, running inwards from 73 to 69 so that it stays clear of the ring
    // at 75.
    for (int k = 0; k < 12; ++k) {
        const double angle = k * 30.0 * std::numbers::pi / 180.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(kDialCentre + 73.0 * direction, kDialCentre + 69.0 * direction);
    }

    drawCenteredLabel(canvas, QStringLiteral("BRAKE"), QPointF(120, 22), kDrivingGForceMuted, 11);
    drawCenteredLabel(canvas, QStringLiteral("ACCEL"), QPointF(120, 201), kDrivingGForceMuted, 11);
    drawCenteredLabel(canvas, QStringLiteral("L"), QPointF(25, 112), kDrivingGForceMuted, 13);
    drawCenteredLabel(canvas, QStringLiteral("R"), QPointF(215, 112), kDrivingGForceMuted, 13);
    drawCenteredLabel(canvas, QStringLiteral(".5"), QPointF(139, 89), kDrivingGForceMuted, 9);
    drawCenteredLabel(canvas, QStringLiteral("1 G"), QPointF(159, 59), kDrivingGForceMuted, 9);
}

// The still layer kept per size, place within a pixel and state: on an export frame it was
// most of the gauge's drawing, redone every frame for a dot that moved.
ListRasterCache& stillRasters() {
    static ListRasterCache rasters(8);
    return rasters;
}

}  // namespace

// Shrinks a label wider than 214 units and never enlarges one: a width of 428 is drawn at half
// scale. At the middle of the design this leaves 13 units free on either side. The origin is moved
// to the centre before scaling, so a shrunk label stays centred on its point.
void drawCenteredLabel(Canvas& canvas, const QString& text, const QPointF& centre, ArgbColor color, double fontSize) {
    CanvasTextStyle style;
    style.family = QStringLiteral("monospace");
    style.fontWeight = 600;
    style.color = color;
    style.fontSize = fontSize;
    const auto layout = cachedTextLayout(text, style, TextLayoutOptions());
    const double w = layout->width();
    const double h = layout->height();
    // The inner max() keeps an empty text of zero width from dividing by zero.
    const double fit = std::min(1.0, 214.0 / std::max(1.0, w));
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.translate(centre);
    painter.scale(fit, fit);
    layout->draw(painter, QPointF(-w / 2.0, -h / 2.0));
    canvas.restore();
}

DrivingGForcePainter::DrivingGForcePainter(std::optional<DrivingGForce> gForce) : gForce_(gForce) {}

void DrivingGForcePainter::paint(Canvas& canvas, const QSizeF& size) const {
    const double width = size.width();
    const double height = size.height();
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0)) {
        return;
    }
    // The smaller ratio keeps the proportions and lets the whole design fit. On 480 × 280 it is 1,
    // and the 240 units left over are split into 120 on each side.
    const double s = std::min(width / kDesignWidth, height / kDesignHeight);
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The shift is in canvas units, so it has to come before the scaling.
    painter.translate((width - kDesignWidth * s) / 2.0, (height - kDesignHeight * s) / 2.0);
    painter.scale(s, s);
    paintDesign(canvas);
    canvas.restore();
}

void DrivingGForcePainter::paintDesign(Canvas& canvas) const {
    // Both components are needed: if one is NaN or infinite the whole force counts as unknown, and
    // no coordinate is computed from it.
    const bool known = gForce_ && std::isfinite(gForce_->lateralG) && std::isfinite(gForce_->longitudinalG);
    const double m = known ? std::hypot(gForce_->lateralG, gForce_->longitudinalG) : 0.0;
    // Exactly 1 G still counts as within, and the unknown state is never over, so three cache keys
    // cover all combinations.
    const bool over = known && m > 1.0;
    const ArgbColor accent = over ? kDrivingGForceAmber : kDrivingGForceCyan;
    QPainter& painter = canvas.painter();

    // The labels that do not change with the force (the caption, or both of the unknown state)
    // belong to the still layer: below the dial, where the dot never reaches.
    const auto stillLabels = [known, over](Canvas& target) {
        if (known) {
            drawCenteredLabel(target, QString::fromUtf8("HORIZONTAL G \u00B7 GPS EST."), QPointF(120, 264),
                              over ? kDrivingGForceAmber : kDrivingGForceMuted, 10);
        } else {
            drawCenteredLabel(target, QString::fromUtf8("\u2014 G"), QPointF(120, 237), kDrivingGForceMuted, 34);
            drawCenteredLabel(target, QStringLiteral("GPS NEEDED"), QPointF(120, 264), kDrivingGForceMuted, 10);
        }
    };
    // Laid from a kept raster on the frames of the preview and the export; drawn on other devices.
    const auto still = [over, &stillLabels](QPainter& rasterPainter) {
        Canvas stillCanvas(rasterPainter);
        paintStillDesign(stillCanvas, over);
        stillLabels(stillCanvas);
    };
    // The key has to name everything the still layer depends on. A label that changed with
    // anything else would be shown as it was when the raster was made, so it belongs with the dot
    // below. When the call returns false the same two steps draw straight to the canvas.
    if (!stillRasters().drawThroughRaster(painter, QSizeF(kDesignWidth, kDesignHeight), {},
                                          known ? (over ? "over" : "within") : "unknown", still)) {
        paintStillDesign(canvas, over);
        stillLabels(canvas);
    }

    if (known) {
        // Up to 1 G the dot moves in proportion; beyond that it is held on the outer ring and
        // keeps its direction. With 0.75 lateral and 1.0 longitudinal, m is 1.25 and k is 60,
        // which puts the dot 45 to the left and 60 down, 75 from the centre.
        const double k = kOneGRadius / std::max(1.0, m);
        // Positive lateral force moves the dot towards L, and positive longitudinal force moves it
        // down towards ACCEL, as y grows downwards.
        const QPointF dot = kDialCentre + QPointF(-gForce_->lateralG * k, gForce_->longitudinalG * k);
        fillCircle(painter, dot, 13.0, colorWithOpacity(accent, 0.1));
        fillCircle(painter, dot, 8.0, colorWithOpacity(accent, 0.24));
        fillCircle(painter, dot, 4.8, accent);
        fillCircle(painter, dot, 2.0, kDrivingGForceBright);
        // The figures give the true magnitude, also where the dot is held at the ring.
        drawCenteredLabel(canvas, QString::fromStdString(formatFixed(m, 2)) + QStringLiteral(" G"), QPointF(120, 237),
                          kDrivingGForceBright, 34);
    }
}

// The cast is unchecked, so `previous` must be a painter of this class. An absent force is passed
// on as an empty optional instead of 0, because 0 G and no reading are different pictures.
bool DrivingGForcePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const DrivingGForcePainter&>(previous);
    const auto component = [](const std::optional<DrivingGForce>& force, double DrivingGForce::*field) {
        return force ? std::optional<double>(force.value().*field) : std::nullopt;
    };
    return optionalNumberChanged(component(gForce_, &DrivingGForce::lateralG),
                                 component(other.gForce_, &DrivingGForce::lateralG)) ||
           optionalNumberChanged(component(gForce_, &DrivingGForce::longitudinalG),
                                 component(other.gForce_, &DrivingGForce::longitudinalG));
}

}  // namespace orvelle
