/*
 * Paints a lap timer card as three left-aligned lines: a fixed title, the running time and a fixed
 * delta. The painter keeps one shared snapshot and formats its position afresh at each paint. The
 * card is laid first, since it yields the scale that the text sizes use, and the repaint test
 * looks at the snapshot alone.
 */
#include "painters/paint/lap_timer_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "canvas/paint/canvas.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

namespace {

// The non-negative remainder, so a negative position never shows "-1" in a field.
int64_t positiveModulo(int64_t value, int64_t divisor) {
    // The remainder takes the sign of the value: -5 over 60 leaves -5, which becomes 55.
    const int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

}  // namespace

std::string lapTimeText(double positionMs) {
    if (!std::isfinite(positionMs)) {
        return {};
    }
    // All fields are cut from this one integer, not rounded separately: 83456 ms gives 1, 23 and
    // 45, so "01:23.45".
    const int64_t ms = roundedSaturating(positionMs);
    const int64_t minutes = positiveModulo(ms / 60000, 100);
    const int64_t seconds = positiveModulo(ms / 1000, 60);
    const int64_t hundredths = positiveModulo(ms, 1000) / 10;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d.%02d", static_cast<int>(minutes), static_cast<int>(seconds),
                  static_cast<int>(hundredths));
    return text;
}

LapTimerPainter::LapTimerPainter(TelemetrySnapshot::Ptr snapshot) : snapshot_(std::move(snapshot)) {}

void LapTimerPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const double w = size.width();
    const double h = size.height();
    const double s = paintOverlayCard(canvas, size, 110.0, 0.40);
    // The first term wins only below a height of 55, where the card's scale stays at its floor of
    // 0.6.
    const double small = std::max(11.0 * s, 0.12 * h);
    paintOverlayText(canvas, QStringLiteral("LAP 01"), QPointF(0.08 * w, 0.20 * h), OverlayTextAlign::left, 0xFF94A3B8u,
                     700, small);
    // Without a snapshot the time reads 00:00.00; a position that is not finite leaves the line
    // out.
    const std::string time = lapTimeText(snapshot_ ? snapshot_->positionMs : 0.0);
    if (!time.empty()) {
        paintOverlayText(canvas, QString::fromStdString(time), QPointF(0.08 * w, 0.52 * h), OverlayTextAlign::left,
                         0xFFFFFFFFu, 800, std::max(18.0 * s, 0.27 * h));
    }
    paintOverlayText(canvas, QStringLiteral("DELTA --:--.--"), QPointF(0.08 * w, 0.78 * h), OverlayTextAlign::left,
                     0xFF22C55Eu, 700, small);
}

bool LapTimerPainter::shouldRepaint(const CanvasPainter& previous) const {
    return objectChanged(snapshot_, static_cast<const LapTimerPainter&>(previous).snapshot_);
}

}  // namespace orvelle
