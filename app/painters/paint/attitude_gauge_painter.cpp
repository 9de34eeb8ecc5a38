#include "painters/paint/attitude_gauge_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/kept_text_layouts.h"
#include "core/clamp.h"
#include "painters/paint/gauge_design_space.h"
#include "painters/paint/turned_sprite_cache.h"
#include "painters/model/painter_repaint.h"

namespace orvelle {

namespace {

constexpr ArgbColor kWhite = 0xFFFFFFFFu;

// The ladder's numerals, drawn upright once per size and turned with the roll: drawn as text under
// a new rotation, every glyph is rendered again by FreeType (Qt keeps glyphs per transform).
TurnedSpriteCache& attitudeLadderNumerals() {
    static TurnedSpriteCache sprites(12);
    return sprites;
}

// Below this many device pixels a numeral is drawn as text each frame: an upright image of so few
// pixels, resampled under the roll, blurs strokes a pixel wide.
constexpr double kLeastKeptNumeralPixels = 8.0;

// The box about a numeral's centre that holds its ink: its layout's, with a margin for glyphs that
// overhang it. Kept images are sampled over all of it at every frame, so it is kept tight.
QRectF numeralInkBox(const QString& text, double size) {
    CanvasTextStyle style;
    style.color = kWhite;
    style.fontSize = size;
    style.fontWeight = 700;
    style.height = 1.0;
    TextLayoutOptions options;
    options.align = TextAlign::center;
    const auto layout = cachedTextLayout(text, style, options);
    const double margin = 0.15 * size;
    return QRectF(-layout->width() / 2.0 - margin, -layout->height() / 2.0 - margin, layout->width() + 2.0 * margin,
                  layout->height() + 2.0 * margin);
}

struct LadderNumeral {
    QPointF centre;  // in the rolled frame, about the dial's centre
    QString text;
};

// The part of the disc of radius `r` about the origin between the heights `from` and `to` (y down),
// drawn as chords and arcs: no clip, whose spans every fill under it would go through.
QPainterPath discBetween(double r, double from, double to) {
    QPainterPath band;
    const double top = clampDouble(from, -r, r);
    const double bottom = clampDouble(to, -r, r);
    if (!(bottom > top)) {
        return band;
    }
    const QRectF circle(-r, -r, 2.0 * r, 2.0 * r);
    const double topHalf = std::sqrt(std::max(r * r - top * top, 0.0));
    const double bottomHalf = std::sqrt(std::max(r * r - bottom * bottom, 0.0));
    // Arc angles count counter-clockwise from three o'clock with y up.
    const double topAngle = std::atan2(-top, topHalf) * 180.0 / std::numbers::pi;
    const double bottomAngle = std::atan2(-bottom, bottomHalf) * 180.0 / std::numbers::pi;
    band.moveTo(-topHalf, top);
    band.lineTo(topHalf, top);
    band.arcTo(circle, topAngle, bottomAngle - topAngle);
    band.lineTo(-bottomHalf, bottom);
    band.arcTo(circle, 180.0 - bottomAngle, bottomAngle - topAngle);
    band.closeSubpath();
    return band;
}

void drawHorizon(Canvas& canvas, const GaugeGeometry& geometry, double pitchDeg, double rollDeg, bool keepNumerals) {
    const double r = geometry.faceRadius;
    const double d = pitchDeg / 10.0 * 0.15 * r;
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.translate(geometry.centre);
    painter.rotate(rollDeg);
    painter.setPen(Qt::NoPen);
    // Sky and ground fill the disc whatever the pitch, as chords and arcs by the canvas's own fill:
    // under the disc's clip the raster engine sends each through the clip spans and its fill threads.
    const double horizon = clampDouble(d, -1.5 * r, 1.5 * r);
    const bool filled = fillGaugeShapeOnImage(painter, discBetween(r, -r, horizon), 0xFF1A5FB4u) &&
                        fillGaugeShapeOnImage(painter, discBetween(r, horizon, r), 0xFF7A4A1Au);
    // The horizon line and the pitch ladder, thin and few spans each, are cut by the disc.
    QPainterPath disc;
    disc.addEllipse(QPointF(0.0, 0.0), r, r);
    painter.setClipPath(disc, Qt::IntersectClip);
    if (!filled) {
        // Planes 1.5 r deep from the horizon reach past the disc whatever the pitch: a cap of bare
        // dial would show at the rim beyond 33 degrees of pitch.
        painter.fillRect(QRectF(QPointF(-1.5 * r, -1.5 * r), QPointF(1.5 * r, horizon)), toQColor(0xFF1A5FB4u));
        painter.fillRect(QRectF(QPointF(-1.5 * r, horizon), QPointF(1.5 * r, 1.5 * r)), toQColor(0xFF7A4A1Au));
    }
    painter.setPen(QPen(toQColor(kWhite), 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(-r, d), QPointF(r, d));
    const double numeralSize = std::max(0.08 * r, 8.0);
    // A box that holds a two-digit numeral's ink whatever the font: laid wholly inside the disc it
    // needs no clip, and the kept image is laid by our own sampling (under a clip that is no
    // rectangle Qt would lay it through its generic path).
    const QRectF numeralBox(-numeralSize, -0.8 * numeralSize, 2.0 * numeralSize, 1.6 * numeralSize);
    std::vector<LadderNumeral> inside;
    for (const int p : {-30, -20, -10, 10, 20, 30}) {
        const double y = d - p / 10.0 * 0.15 * r;
        const bool ten = std::abs(p) == 10;
        const double h = ten ? 0.3 * r : 0.4 * r;
        painter.setPen(QPen(toQColor(kWhite), ten ? 1.5 : 2.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(-h, y), QPointF(h, y));
        const QString numeral = QString::number(std::abs(p));
        for (const double x : {-h - 0.08 * r, h + 0.08 * r}) {
            // Distances from the centre do not change under the roll; a margin of a few pixels
            // keeps the rim's antialiasing off the numeral.
            const double farthest = std::hypot(std::abs(x) + numeralBox.right(), std::abs(y) + numeralBox.bottom());
            if (farthest <= r - 0.03 * r) {
                inside.push_back({QPointF(x, y), numeral});
            } else {
                paintCenteredText(canvas, QPointF(x, y), kWhite, 700, numeral, numeralSize);
            }
        }
    }
    canvas.restore();
    canvas.save();
    painter.translate(geometry.centre);
    painter.rotate(rollDeg);
    const double scale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
    const bool kept = keepNumerals && numeralSize * scale >= kLeastKeptNumeralPixels;
    const std::optional<QRect> clip = kept ? TurnedSpriteCache::rectangularClipOf(painter) : std::nullopt;
    // One ink box per distinct numeral (finding a layout costs about as much as laying one).
    std::vector<std::pair<QString, QRectF>> boxes;
    for (const LadderNumeral& numeral : inside) {
        auto box = std::find_if(boxes.begin(), boxes.end(), [&](const auto& known) { return known.first == numeral.text; });
        if (box == boxes.end()) {
            boxes.emplace_back(numeral.text, kept ? numeralInkBox(numeral.text, numeralSize) : QRectF());
            box = boxes.end() - 1;
        }
        const QRectF inkBox = box->second;
        canvas.save();
        painter.translate(numeral.centre);
        const auto draw = [&](Canvas& target) {
            paintCenteredText(target, QPointF(0.0, 0.0), kWhite, 700, numeral.text, numeralSize);
        };
        if (!kept || !attitudeLadderNumerals().drawTurned(canvas, inkBox,
                                                          numeral.text.toStdString(), draw,
                                                          TurnedSpriteCache::Upright::exact, clip)) {
            draw(canvas);
        }
        canvas.restore();
    }
    canvas.restore();
}

void drawBankScale(Canvas& canvas, const GaugeGeometry& geometry, double rollDeg) {
    const double r = geometry.faceRadius;
    const double radius = 0.85 * r;
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.translate(geometry.centre);
    painter.rotate(rollDeg);
    const QRectF circle(-radius, -radius, 2.0 * radius, 2.0 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, 150.0);
    arc.arcTo(circle, 150.0, -120.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toQColor(kWhite), 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(arc);
    const GaugeGeometry local{QPointF(0.0, 0.0), geometry.bezelRadius, r};
    for (const int b : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        const bool minor = std::abs(b) == 10 || std::abs(b) == 20;
        paintGaugeRadialLine(canvas, local, b - 90.0, radius - (minor ? 0.05 : 0.08) * r, radius, kWhite,
                             minor ? 1.5 : 2.0);
    }
    canvas.restore();
}

void drawFixedMarks(Canvas& canvas, const GaugeGeometry& geometry) {
    const double r = geometry.faceRadius;
    const double cx = geometry.centre.x();
    const double cy = geometry.centre.y();
    QPainter& painter = canvas.painter();
    QPainterPath index;
    index.moveTo(cx, cy - 0.76 * r);
    index.lineTo(cx - 0.065 * r, cy - 0.9 * r);
    index.lineTo(cx + 0.065 * r, cy - 0.9 * r);
    index.closeSubpath();
    painter.setBrush(toQColor(0xFFFFD84Du));
    painter.setPen(QPen(toQColor(0xFF1A1A1Au), 1.5));
    painter.drawPath(index);

    const QColor symbol = toQColor(kGaugeIndexColor);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(symbol, 4.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(cx - 0.45 * r, cy), QPointF(cx - 0.15 * r, cy));
    painter.drawLine(QPointF(cx + 0.15 * r, cy), QPointF(cx + 0.45 * r, cy));
    painter.setPen(QPen(symbol, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(cx - 0.45 * r, cy), QPointF(cx - 0.45 * r, cy + 0.08 * r));
    painter.drawLine(QPointF(cx + 0.45 * r, cy), QPointF(cx + 0.45 * r, cy + 0.08 * r));
    painter.setPen(Qt::NoPen);
    painter.setBrush(symbol);
    painter.drawEllipse(geometry.centre, 0.03 * r, 0.03 * r);
}

}  // namespace

AttitudeGaugePainter::AttitudeGaugePainter(double pitchDeg, double rollDeg, double opacity)
    : pitchDeg_(pitchDeg), rollDeg_(rollDeg), opacity_(opacity) {}

AttitudeGaugePainter::AttitudeGaugePainter(double pitchDeg, double rollDeg, double opacity, Numerals numerals)
    : pitchDeg_(pitchDeg), rollDeg_(rollDeg), opacity_(opacity), numerals_(numerals) {}

void AttitudeGaugePainter::paint(Canvas& canvas, const QSizeF& size) const {
    paintInDesignSpace(canvas, size,
                       [this](Canvas& design, const QSizeF& designSize) { paintDesign(design, designSize); });
}

void AttitudeGaugePainter::paintDesign(Canvas& canvas, const QSizeF& size) const {
    paintGaugeLayers(
        canvas, size, std::nullopt, {},
        [this](Canvas& target, const GaugeGeometry& geometry) { paintDynamicLayer(target, geometry); },
        GaugeDynamicReach::withinFace);
}

void AttitudeGaugePainter::paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const {
    const double pitch = finiteOrZero(pitchDeg_);
    const double roll = finiteOrZero(rollDeg_);
    paintCachedGaugeFace(canvas, geometry, opacity_, GaugeDynamicReach::withinFace);
    drawHorizon(canvas, geometry, pitch, roll, numerals_ == Numerals::kept);
    drawBankScale(canvas, geometry, roll);
    // The bank index and the aircraft symbol, strokes a little over their width wide.
    const double r = geometry.faceRadius;
    const QRectF marks(geometry.centre.x() - 0.45 * r - 3.0, geometry.centre.y() - 0.9 * r - 3.0, 0.9 * r + 6.0,
                       0.98 * r + 6.0);
    paintKeptGaugeMarks(canvas, geometry, "attitudeMarks", marks, drawFixedMarks);
}

bool AttitudeGaugePainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const AttitudeGaugePainter&>(previous);
    return numberChanged(pitchDeg_, other.pitchDeg_) || numberChanged(rollDeg_, other.rollDeg_) ||
           numberChanged(opacity_, other.opacity_);
}

}  // namespace orvelle
