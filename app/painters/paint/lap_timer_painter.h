#pragma once

#include <string>

#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// MM:SS.CC of a position in ms: whole minutes modulo 100, seconds modulo 60, hundredths, each
// remainder non-negative; empty for a position that is not finite.
std::string lapTimeText(double positionMs);

// The "Car / Track" lap timer: the running position time under a fixed "LAP 01" with a fixed
// "DELTA --:--.--" (there is no lap detection).
class LapTimerPainter : public CanvasPainter {
public:
    explicit LapTimerPainter(TelemetrySnapshot::Ptr snapshot);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot::Ptr snapshot_;
};

}  // namespace orvelle
