#pragma once

#include <string>

#include <QRectF>

#include "canvas/paint/canvas_painter.h"
#include "canvas/paint/canvas_text_layout.h"
#include "overlays/model/overlay_settings_enums.h"
#include "painters/model/snow_descent_rate_series.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The rate text: one decimal, the integer part grouped, a zero decimal dropped, then the unit
// ("0 ft/s", "12.5 ft/s", "1,234 ft/s", "3 m/s"). Huge values saturate.
std::string formatDescentRate(double rateFtPerSec, SnowVerticalSpeedUnit unit);

// The readout pill and its laid-out text.
struct SnowDescentReadoutLayout {
    QRectF rect;
    CanvasTextLayout textPainter;
};

// The snowboarding descent rate: a rail that fills from the top as the rider loses height faster,
// a tick scale beside it and a pill with the rate, glowing near the track's peak rate. The rate
// comes from the altitude track's cached series, sampled at the snapshot's time.
class SnowDescentRatePainter : public CanvasPainter {
public:
    struct Layout {
        double scale = 0.0;
        QRectF card;
        QRectF rail;
    };
    // The values one paint derives from the series at the snapshot's time.
    struct Reading {
        double rate = 0.0;
        double scaleMax = 10.0;
        double glow = 0.0;
    };

    SnowDescentRatePainter(const TelemetrySnapshot& snapshot, TelemetryAltitudePoints altitudePoints,
                           SnowVerticalSpeedUnit rateUnit, GaugeMarkingsSide readoutsSide);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    static Layout layoutFor(const QSizeF& size, GaugeMarkingsSide readoutsSide);
    Reading reading() const;
    // The y of each tick value (major ticks flagged) on a rail, the values the scale draws; none
    // when the step is not finite.
    struct Tick {
        double value = 0.0;
        double y = 0.0;
        bool major = false;
    };
    static std::vector<Tick> ticksFor(const Layout& layout, double scaleMax);
    SnowDescentReadoutLayout layoutRateReadout(const Layout& layout, double markerY, double rate) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot snapshot_;
    TelemetryAltitudePoints altitudePoints_;
    SnowVerticalSpeedUnit rateUnit_;
    GaugeMarkingsSide readoutsSide_;
};

}  // namespace orvelle
