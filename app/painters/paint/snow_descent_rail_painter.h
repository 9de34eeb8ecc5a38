#pragma once

#include <string>

#include <QRectF>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The colour of a speed fraction (kept in [0, 1]): cyan when slow through near white at half
// speed to amber at full speed.
ArgbColor snowSpeedColor(double speedFraction);

// The snowboarding descent rail: a rider marker on a vertical rail spanning the clip's altitude
// range, speed and altitude pills beside it and the vertical drop so far below them, with speed
// colouring, a spray tail and a flash at top speed. Immutable; built anew for every snapshot.
class SnowDescentRailPainter : public CanvasPainter {
public:
    // The twelve settings the painter takes, in the order the painter lookup hands them over.
    struct Options {
        SpeedometerUnit speedUnit = SpeedometerUnit::mph;
        DirtbikeAltitudeUnit altitudeUnit = DirtbikeAltitudeUnit::feet;
        bool showSpeedReadout = true;
        bool showAltitudeReadout = true;
        double visualIntensity = 0.78;
        GaugeMarkingsSide readoutsSide = GaugeMarkingsSide::right;
        bool showTopSpeedBurst = true;
        bool showVertDropCounter = true;
        bool showSnowSprayTail = true;
        // Passed on and compared, but not drawn.
        bool showTerrainEnergyGlow = true;
        bool showDifficultyZones = true;
        bool showLiftLineGates = true;

        static Options from(const AviationOverlaySettings& settings);
        bool operator==(const Options&) const = default;
    };

    // Where the parts of the drawing go at a size (empty rectangles when nothing is drawn).
    struct Layout {
        double scale = 0.0;
        QRectF card;
        QRectF rail;
    };

    SnowDescentRailPainter(const TelemetrySnapshot& snapshot, TelemetryTrackPoints trackPoints,
                           TelemetryAltitudePoints altitudePoints, const Options& options);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    static Layout layoutFor(const QSizeF& size, GaugeMarkingsSide readoutsSide);

    // The vertical drop at the snapshot's time, ft (0 without a valid altitude range).
    double verticalDropFt() const;
    // The burst at the snapshot's time: progress 0→1 and fade 1→0 over 450 ms; both 0 outside one.
    struct Burst {
        double progress = 0.0;
        double fade = 0.0;
    };
    Burst topSpeedBurst() const;

    // Texts as shown: "12,346 ft", "376 m", "42 mph".
    std::string altitudeText(double altitudeFt) const;
    std::string speedText() const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    struct Frame;
    Frame frameFor(const QSizeF& size) const;
    void paintSprayTail(Canvas& canvas, const Frame& frame) const;
    void paintReadouts(Canvas& canvas, const Frame& frame) const;
    void paintVertDropPill(Canvas& canvas, const Frame& frame) const;

    TelemetrySnapshot snapshot_;
    TelemetryTrackPoints trackPoints_;
    TelemetryAltitudePoints altitudePoints_;
    Options options_;
};

}  // namespace orvelle
