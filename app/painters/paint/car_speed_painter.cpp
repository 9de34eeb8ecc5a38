/*
 * Draws a card with the speed in mph and km/h from one telemetry snapshot, placing the text by
 * fractions of the canvas size, and asks for a repaint when the snapshot has changed.
 */
#include "painters/paint/car_speed_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>

#include "canvas/paint/canvas.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

CarSpeedPainter::CarSpeedPainter(TelemetrySnapshot::Ptr snapshot) : snapshot_(std::move(snapshot)) {}

void CarSpeedPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const double w = size.width();
    const double h = size.height();
    const double s = paintOverlayCard(canvas, size, 100.0, 0.36);
    // A null snapshot is replaced by a default one, so the code below reads its fields without a
    // null test.
    const TelemetrySnapshot snapshot = snapshot_ ? *snapshot_ : TelemetrySnapshot{};
    // A speed that is not a number has no reading: its text is left out.
    if (std::isfinite(snapshot.speedMph)) {
        paintOverlayText(canvas, QString::number(roundedSaturating(snapshot.speedMph)), QPointF(0.08 * w, 0.54 * h),
                         OverlayTextAlign::left, 0xFFFFFFFFu, 800, 0.46 * h);
    }
    // The size follows the height but has a floor tied to the card's scale: with s at 1 and a
    // height of 80, 0.12 * 80 = 9.6 gives way to 11.
    paintOverlayText(canvas, QStringLiteral("MPH"), QPointF(0.72 * w, 0.40 * h), OverlayTextAlign::left, 0xFFFB7185u,
                     700, std::max(11.0 * s, 0.12 * h));
    if (std::isfinite(snapshot.speedKmh)) {
        paintOverlayText(canvas, QString::number(roundedSaturating(snapshot.speedKmh)) + QStringLiteral(" KMH"),
                         QPointF(0.62 * w, 0.62 * h), OverlayTextAlign::left, 0xFF94A3B8u, 600,
                         std::max(11.0 * s, 0.10 * h));
    }
}

bool CarSpeedPainter::shouldRepaint(const CanvasPainter& previous) const {
    return objectChanged(snapshot_, static_cast<const CarSpeedPainter&>(previous).snapshot_);
}

}  // namespace orvelle
