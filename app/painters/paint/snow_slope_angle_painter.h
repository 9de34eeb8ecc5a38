#pragma once

#include <QPointF>

#include "canvas/paint/canvas_painter.h"
#include "overlays/model/snow_slope_angle_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The snowboarding slope angle: a snowboarder or skier pictogram tilted by the slope under the
// rider, a spray of streaks and sparkles behind the board that grows with speed, and a readout
// lane with the angle (and optionally the speed). The angle comes from the cached slope angle
// series of the clip's two tracks. The overlay's skin choice does not reach this painter.
class SnowSlopeAnglePainter : public CanvasPainter {
public:
    SnowSlopeAnglePainter(const TelemetrySnapshot& snapshot, TelemetryTrackPoints trackPoints,
                          TelemetryAltitudePoints altitudePoints, SlopeLineSport sport, bool showSpeedReadout,
                          SpeedometerUnit speedUnit, double sprayIntensity);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    // The drawing at an angle (degrees), a glow (0..1) and a speed fraction (0..1).
    void paintSlopeLine(Canvas& canvas, const QSizeF& size, double angleDeg, double glow, double speedFraction) const;

    // Where the design sits at a size: pivot, pictogram size and spray origin at an angle.
    struct Geometry {
        double scale = 0.0;
        QPointF pivot;
        double iconSize = 0.0;
        QPointF sprayOrigin;
        QPointF streamDirection;
    };
    static Geometry geometryFor(const QSizeF& size, double angleDeg);

    // The readout lane's font size at a width (the largest on the 0.5 grid that fits).
    double readoutFontSize(const QSizeF& size) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintSpray(Canvas& canvas, const Geometry& geometry, double width, double speedFraction) const;
    void paintRider(Canvas& canvas, const Geometry& geometry, double angleDeg, double glow) const;
    void paintReadoutLane(Canvas& canvas, const QSizeF& size, double angleDeg, double glow) const;

    TelemetrySnapshot snapshot_;
    TelemetryTrackPoints trackPoints_;
    TelemetryAltitudePoints altitudePoints_;
    SlopeLineSport sport_;
    bool showSpeedReadout_;
    SpeedometerUnit speedUnit_;
    double sprayIntensity_;
};

}  // namespace orvelle
