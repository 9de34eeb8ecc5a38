/*
 * Draws a level and a peak as one row of equal segments. Both values go through litCount, which
 * turns them into whole segment counts; paint uses the counts to choose colour, glow and border,
 * and shouldRepaint compares the same counts. A change to the rounding therefore alters the
 * picture and the repaint test together.
 */
#include "audio/paint/recording_input_level_meter_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"

namespace orvelle {

namespace {

constexpr double kGlowOpacity = 0.35;
constexpr double kGlowBlurRadius = 4.0;
constexpr double kCornerRadius = 2.0;
constexpr QRgb kPeakBorder = 0xD9FFFFFF;  // white at 85 %

}  // namespace

int RecordingInputLevelMeterPainter::litCount(double level) {
    // Not a number is caught first, because converting it to int below would be undefined.
    const double taken = std::isnan(level) ? 0.0 : std::min(std::max(level, 0.0), 1.0);
    // Rounding up lights a segment for the faintest sound: 0.01 * 24 = 0.24 gives 1, and 0.5 gives
    // 12.
    const int count = static_cast<int>(std::ceil(taken * kSegments));
    return std::min(std::max(count, 0), kSegments);
}

QRgb RecordingInputLevelMeterPainter::bandColour(int index) {
    // Divided by 23 so the last segment has share 1. Amber starts at index 15 (0.652) and red at
    // index 20 (0.870).
    const double share = static_cast<double>(index) / (kSegments - 1);
    if (share >= 0.85) {
        return kRed;
    }
    return share >= 0.65 ? kAmber : kGreen;
}

void RecordingInputLevelMeterPainter::paint(Canvas& canvas, const QSizeF& size) const {
    // A width of 286 leaves 286 - 46 = 240, so 10 per segment; at 46 or less there is no room and
    // nothing is drawn.
    const double width = (size.width() - kGap * (kSegments - 1)) / kSegments;
    if (width <= 0.0 || size.height() <= 0.0) {
        return;
    }
    const int lit = litCount(level_);
    const int peak = litCount(peak_);
    const double sigma = blurRadiusToSigma(kGlowBlurRadius);
    QPainter& painter = canvas.painter();
    canvas.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int index = 0; index < kSegments; ++index) {
        const QRectF segment(index * (width + kGap), 0.0, width, size.height());
        const bool on = index < lit;
        const QColor colour = QColor::fromRgba(on ? bandColour(index) : kUnlit);
        if (on) {
            QColor glow = colour;
            glow.setAlphaF(kGlowOpacity);
            // The glow goes down first so that the sharp segment covers its middle.
            canvas.drawBlurred(segment, sigma, [&](QPainter& blurred) {
                blurred.setPen(Qt::NoPen);
                blurred.setBrush(glow);
                blurred.drawRoundedRect(segment, kCornerRadius, kCornerRadius);
            });
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(segment, kCornerRadius, kCornerRadius);
        // A peak of 0 matches no index, so silence has no mark.
        if (index + 1 == peak) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor::fromRgba(kPeakBorder), 1.0));
            painter.drawRoundedRect(segment.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        }
    }
    canvas.restore();
}

bool RecordingInputLevelMeterPainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked: previous must be a painter of this same class.
    const auto& before = static_cast<const RecordingInputLevelMeterPainter&>(previous);
    return litCount(before.level_) != litCount(level_) || litCount(before.peak_) != litCount(peak_);
}

}  // namespace orvelle
