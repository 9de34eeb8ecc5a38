/*
 * Draws a compass tape that slides under a fixed centre pointer, with the heading in digits and as
 * a compass point below it. paint() lays the card from a raster cache, folds the heading into one
 * turn, and then places ticks and labels by their angle from the heading, fading them towards both
 * sides. Labels come from the current thread's sprites, which also measure the texts of the
 * readout. A heading that is not finite leaves the card, the pointer and the centre line without
 * ticks, labels or readout.
 */
#include "painters/paint/dirtbike_compass_painter.h"
#include "painters/paint/drawable_size.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <QPainter>

#include "canvas/paint/canvas.h"
#include "canvas/paint/outlined_label_sprites.h"
#include "core/clamp.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

namespace {

constexpr ArgbColor kSlate = 0xFF94A3B8u;
constexpr ArgbColor kNearWhite = 0xFFF8FAFCu;
constexpr ArgbColor kInk = 0xFF020617u;
constexpr ArgbColor kAmber = 0xFFF59E0Bu;
constexpr ArgbColor kBrown = 0xFF2B1600u;
constexpr ArgbColor kCyan = 0xFF00E5FFu;
constexpr ArgbColor kNavy = 0xFF032237u;

struct CompassPoint {
    double angle;
    const char* text;
};
// The entry at index i must stay at 45 * i degrees, since compassPointText computes the index from
// the angle.
constexpr std::array<CompassPoint, 8> kPoints{
    {{0, "N"}, {45, "NE"}, {90, "E"}, {135, "SE"}, {180, "S"}, {225, "SW"}, {270, "W"}, {315, "NW"}}};

// fmod keeps the sign of its input, so a turn is added and the result folded again: -30 becomes
// 330, and 370 becomes 10 + 360 = 370, then 10.
double normalisedDegrees(double degrees) {
    return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
}

double smoothstep(double t) {
    return t * t * (3.0 - 2.0 * t);
}

CanvasTextStyle labelStyle(ArgbColor color, double size, int weight, double letterSpacing) {
    CanvasTextStyle style;
    style.color = color;
    style.fontSize = size;
    style.fontWeight = weight;
    style.letterSpacing = letterSpacing;
    return style;
}

// The text centred on its anchor, stroked in the outline colour under its fill, at `opacity`; the
// tape draws the same labels every frame, so they come from kept sprites.
void drawOutlinedText(QPainter& painter, const QString& text, const CanvasTextStyle& style, const QPointF& centre,
                      ArgbColor outline, double outlineWidth, double opacity = 1.0) {
    OutlinedLabelSprites::forCurrentThread().drawCentred(painter, text, style, outline, outlineWidth, centre, opacity);
}

void drawLine(QPainter& painter, const QPointF& from, const QPointF& to, ArgbColor color, double width) {
    painter.setPen(QPen(toQColor(color), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

ListRasterCache& cardRasters() {
    static ListRasterCache rasters(8);
    return rasters;
}

}  // namespace

// Adding half a sector centres each point on its angle: 200° gives 222.5 / 45 = 4.9, index 4, "S".
// The mask wraps the last half sector back to north: 350° gives 372.5 / 45 = 8.3, and 8 & 7 is 0.
std::string compassPointText(double headingDeg) {
    if (!std::isfinite(headingDeg)) {
        return kPoints[0].text;
    }
    const double h = normalisedDegrees(headingDeg);
    const int index = static_cast<int>((h + 22.5) / 45.0) & 7;
    return kPoints[static_cast<std::size_t>(index)].text;
}

std::string compassDegreesText(int64_t degrees) {
    if (degrees == 0) {
        return "360";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(degrees));
    return text;
}

DirtbikeCompassPainter::DirtbikeCompassPainter(double headingDeg, double backgroundOpacity, bool showDigitalReadout)
    : headingDeg_(headingDeg), backgroundOpacity_(backgroundOpacity), showDigitalReadout_(showDigitalReadout) {}

void DirtbikeCompassPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const double w = size.width();
    const double h = size.height();
    const double b = clampDouble(h / 80.0, 0.55, 4.0);
    const double top = 10.0 * b;
    const double tape = 44.0 * b;
    const double baseline = top + 0.52 * tape;
    QPainter& painter = canvas.painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // An opacity that is not a number fills nothing rather than a guessed shade.
    const std::optional<ArgbColor> fill = std::isfinite(backgroundOpacity_)
                                              ? std::optional<ArgbColor>(colorWithOpacity(0xFF000000u, backgroundOpacity_))
                                              : std::nullopt;
    const auto card = [&](QPainter& cardPainter) {
        cardPainter.setPen(QPen(toQColor(colorWithOpacity(0xFFFFFFFFu, 0.14)), 1.0));
        cardPainter.setBrush(fill ? QBrush(toQColor(*fill)) : QBrush(Qt::NoBrush));
        cardPainter.drawRoundedRect(QRectF(QPointF(0, 0), size), 12.0 * b, 12.0 * b);
        cardPainter.setBrush(Qt::NoBrush);
        drawLine(cardPainter, QPointF(0, baseline), QPointF(w, baseline), colorWithOpacity(0xFFFFFFFFu, 0.1), 0.8 * b);
    };
    // The card under the moving tape is laid from a raster kept per size, place within a pixel and
    // shade on the frames of the preview and the export (its translucent fill was most of a
    // frame's drawing); drawn on other devices. The raster reaches a pixel past the box, where
    // the outer half of the rim lands.
    constexpr double kRimReach = 1.0;
    painter.translate(-kRimReach, -kRimReach);
    // The key needs just the fill, since the rest of the card's look follows from the size. The
    // shift by the rim's reach is undone afterwards on both outcomes, so a card drawn directly and
    // the tape share the box's own origin.
    const bool laid = cardRasters().drawThroughRaster(
        painter, size + QSizeF(2.0 * kRimReach, 2.0 * kRimReach), {},
        fill ? std::to_string(*fill) : std::string("none"), [&](QPainter& cardPainter) {
            cardPainter.translate(kRimReach, kRimReach);
            card(cardPainter);
        });
    painter.translate(kRimReach, kRimReach);
    if (!laid) {
        card(painter);
    }
    painter.setBrush(Qt::NoBrush);

    // Normalised first: the picture of 370° is that of 10°, and the loops below stay small.
    const bool known = std::isfinite(headingDeg_);
    const double heading = known ? normalisedDegrees(headingDeg_) : 0.0;
    // The width spans 180° with the heading in the middle: at width 360 and heading 10, the mark
    // for 40° is at 30 * 2 + 180 = 240. The fade covers the outer 22% at each side, reaches one
    // half at 11%, and is 0 outside the box.
    auto xOf = [&](double angle) { return (angle - heading) * (w / 180.0) + w / 2.0; };
    auto fadeAt = [&](double x) { return smoothstep(clampDouble(std::min(x, w - x) / (0.22 * w), 0.0, 1.0)); };

    if (known) {
        // Starts at the first multiple of 30 inside the left edge and runs a little past the right
        // one, where the tests below drop the excess. At heading 10 it goes from -60 to 120; -60
        // is folded to 300 for its label.
        for (int64_t k = static_cast<int64_t>(std::ceil((heading - 90.0) / 30.0)); 30.0 * k <= heading + 120.0; ++k) {
            const double a = 30.0 * static_cast<double>(k);
            const double x = xOf(a);
            if (x < -20.0 || x > w + 20.0) {
                continue;
            }
            const double e = fadeAt(x);
            if (e < 0.02) {
                continue;
            }
            drawLine(painter, QPointF(x, baseline + 2.0 * b), QPointF(x, baseline + 8.0 * b),
                     colorWithOpacity(kSlate, 0.7 * e), 1.2 * b);
            drawOutlinedText(painter,
                             QString::fromStdString(compassDegreesText(static_cast<int64_t>(normalisedDegrees(a)))),
                             labelStyle(kNearWhite, 11.0 * b, 600, 0.5 * b), QPointF(x, top + 0.74 * tape),
                             colorWithOpacity(kInk, 0.95), 1.7 * b, e);
        }
        for (const CompassPoint& point : kPoints) {
            const bool major = std::char_traits<char>::length(point.text) == 1;
            // The points are listed for a single turn, so their copies a turn away fill the tape
            // near north: at heading 350, N shows as 360°, 10° right of the centre. The copies lie
            // two widths apart, so at most one is inside the box.
            for (const double shift : {-360.0, 0.0, 360.0}) {
                const double x = xOf(point.angle + shift);
                if (x < -24.0 || x > w + 24.0) {
                    continue;
                }
                const double e = fadeAt(x);
                if (e < 0.02) {
                    continue;
                }
                drawLine(painter, QPointF(x, baseline - 2.0 * b), QPointF(x, baseline - (major ? 10.0 : 6.0) * b),
                         colorWithOpacity(kAmber, (major ? 0.9 : 0.55) * e), (major ? 1.5 : 1.0) * b);
                // The fade goes in as a separate opacity and not into the colours, so a label
                // keeps the same text, style and outline as it moves along the tape.
                drawOutlinedText(
                    painter, QString::fromLatin1(point.text),
                    labelStyle(colorWithOpacity(kAmber, major ? 1.0 : 0.7), (major ? 13.0 : 11.0) * b, 800, 0.5 * b),
                    QPointF(x, top + 0.32 * tape), colorWithOpacity(kBrown, 0.95), 1.7 * b, e);
            }
        }
    }

    QPolygonF pointer;
    pointer << QPointF(w / 2.0, top + b) << QPointF(w / 2.0 - 6.0 * b, 0.0) << QPointF(w / 2.0 + 6.0 * b, 0.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(kAmber));
    painter.drawPolygon(pointer);
    drawLine(painter, QPointF(w / 2.0, top), QPointF(w / 2.0, top + tape), colorWithOpacity(kAmber, 0.35), b);

    if (showDigitalReadout_ && known) {
        const QString digits = QString::fromStdString(compassDegreesText(roundedSaturating(heading)));
        const QString point = QString::fromStdString(compassPointText(heading));
        const CanvasTextStyle digitsStyle = labelStyle(kCyan, 14.0 * b, 800, 1.5 * b);
        const CanvasTextStyle pointStyle = labelStyle(colorWithOpacity(kAmber, 0.95), 13.0 * b, 700, 1.2 * b);
        auto& sprites = OutlinedLabelSprites::forCurrentThread();
        const double digitsWidth = sprites.labelSize(digits, digitsStyle).width();
        const double pointWidth = sprites.labelSize(point, pointStyle).width();
        const double gap = 12.0 * b;
        // Centres digits, gap and point as one group. At width 360 with widths 30 and 20 and a gap
        // of 12, x0 is 180 - 31 = 149; the labels are drawn by their centres, 164 and 201.
        const double x0 = w / 2.0 - (digitsWidth + gap + pointWidth) / 2.0;
        const double y = top + tape + 2.0 + 13.0 * b;
        drawOutlinedText(painter, digits, digitsStyle, QPointF(x0 + digitsWidth / 2.0, y), kNavy, 2.2 * b);
        drawOutlinedText(painter, point, pointStyle, QPointF(x0 + digitsWidth + gap + pointWidth / 2.0, y), kBrown,
                         2.0 * b);
    }
    painter.restore();
}

bool DirtbikeCompassPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const DirtbikeCompassPainter&>(previous);
    return numberChanged(headingDeg_, other.headingDeg_) ||
           numberChanged(backgroundOpacity_, other.backgroundOpacity_) ||
           valueChanged(showDigitalReadout_, other.showDigitalReadout_);
}

}  // namespace orvelle
