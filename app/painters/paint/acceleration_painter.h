#pragma once

#include <string>

#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The position as seconds with two decimals and "s" (12.5 s reads "12.50s"); empty when not finite.
std::string accelerationTimeText(double positionMs);

// The "Car / Track" acceleration board: rows 0-60 MPH, 60-130 MPH and 1/4 MILE, each showing the
// running position time while its condition holds (nothing is latched).
class AccelerationPainter : public CanvasPainter {
public:
    explicit AccelerationPainter(TelemetrySnapshot::Ptr snapshot);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot::Ptr snapshot_;
};

}  // namespace orvelle
