#pragma once

#include <QSizeF>

#include "canvas/paint/canvas_painter.h"
#include "overlays/model/dirtbike_speedometer_settings.h"
#include "overlays/model/dirtbike_track_metrics.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The dirt-bike speedometer: the current speed against the scale maximum as a needle dial, a
// digital panel with a segment bar or a minimal arc, red above the maximum. Lays out in fractions of
// the size it is given; nothing below 40 × 40. Built for each paint.
class DirtbikeSpeedometerPainter : public CanvasPainter {
public:
    // Null settings draw with the defaults; a null snapshot draws the empty one. The snapshot and
    // the settings are compared by identity: hand the same objects while nothing changes.
    DirtbikeSpeedometerPainter(TelemetrySnapshot::Ptr snapshot, DirtbikeSpeedometerSettings::Ptr settings);
    // A painter of its own copy of `snapshot`, which therefore always repaints.
    DirtbikeSpeedometerPainter(const TelemetrySnapshot& snapshot, DirtbikeSpeedometerSettings::Ptr settings);

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintClassicDial(Canvas& canvas, const QSizeF& size, const DirtbikeSpeedViewData& view) const;
    void paintDigitalHud(Canvas& canvas, const QSizeF& size, const DirtbikeSpeedViewData& view) const;
    void paintRallyMinimal(Canvas& canvas, const QSizeF& size, const DirtbikeSpeedViewData& view) const;

    TelemetrySnapshot::Ptr snapshot_;
    DirtbikeSpeedometerSettings::Ptr settings_;
};

}  // namespace orvelle
