/*
 * Draws a card of three rows, each with a label on the left and a time or dashes on the right. All
 * rows take the same text, made once per paint from the snapshot's position, and differ only in
 * the speed or distance that must be reached for it to show. The painter holds nothing but the
 * shared snapshot pointer, so a new reading needs a new painter.
 */
#include "painters/paint/acceleration_painter.h"
#include "painters/paint/drawable_size.h"

#include <algorithm>
#include <cmath>

#include "canvas/paint/canvas.h"
#include "core/number_format.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/overlay_text.h"

namespace orvelle {

namespace {

// Beyond this many seconds the text is the saturated whole number, not hundreds of digits.
constexpr double kLargestFormattedSeconds = 1e15;

}  // namespace

std::string accelerationTimeText(double positionMs) {
    const double seconds = positionMs / 1000.0;
    if (!std::isfinite(seconds)) {
        return {};
    }
    // Only finite values get here. 1e18 ms is 1e15 s, just at the limit, and reads
    // "1000000000000000.00s"; the ".00" is fixed text, since the number is already whole.
    if (!(std::abs(seconds) < kLargestFormattedSeconds)) {
        return std::to_string(roundedSaturating(seconds)) + ".00s";
    }
    return formatFixed(seconds, 2) + "s";
}

AccelerationPainter::AccelerationPainter(TelemetrySnapshot::Ptr snapshot) : snapshot_(std::move(snapshot)) {}

void AccelerationPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableSize(size)) {
        return;
    }
    const double w = size.width();
    const double h = size.height();
    const double s = paintOverlayCard(canvas, size, 100.0, 0.38);
    // A null snapshot is drawn as a default-constructed one, so the rows below need no null check.
    const TelemetrySnapshot snapshot = snapshot_ ? *snapshot_ : TelemetrySnapshot{};
    const QString time = QString::fromStdString(accelerationTimeText(snapshot.positionMs));
    struct Row {
        double y;
        const char* label;
        bool reached;
    };
    // A comparison with a value that is not a number is false: the row shows no time.
    const Row rows[] = {{0.24, "0-60 MPH", snapshot.speedMph >= 60.0},
                        {0.50, "60-130 MPH", snapshot.speedMph >= 130.0},
                        {0.76, "1/4 MILE", snapshot.odometerMiles >= 0.25}};
    for (const Row& row : rows) {
        const double y = row.y * h;
        paintOverlayText(canvas, QString::fromLatin1(row.label), QPointF(0.06 * w, y), OverlayTextAlign::left,
                         0xFF94A3B8u, 700, std::max(10.0 * s, 0.11 * h));
        const QString value = row.reached ? time : QStringLiteral("--.--");
        // The time is empty when the position is not finite: a reached row then shows its label
        // alone, while the others still show dashes.
        if (!value.isEmpty()) {
            paintOverlayText(canvas, value, QPointF(0.94 * w, y), OverlayTextAlign::right, 0xFFFFFFFFu, 800,
                             std::max(11.0 * s, 0.13 * h));
        }
    }
}

bool AccelerationPainter::shouldRepaint(const CanvasPainter& previous) const {
    // The cast is unchecked, so the previous painter must be an AccelerationPainter.
    return objectChanged(snapshot_, static_cast<const AccelerationPainter&>(previous).snapshot_);
}

}  // namespace orvelle
