#pragma once

#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The "Car / Track" speed readout: the speed in mph, large, with "MPH" and the speed in km/h.
class CarSpeedPainter : public CanvasPainter {
public:
    explicit CarSpeedPainter(TelemetrySnapshot::Ptr snapshot);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot::Ptr snapshot_;
};

}  // namespace orvelle
