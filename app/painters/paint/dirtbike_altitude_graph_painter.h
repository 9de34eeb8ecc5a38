#pragma once

#include <optional>
#include <vector>

#include <QRectF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/overlay_settings_enums.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The colour of a speed fraction: hue from 120° (green, slow) to 0° (red, fast), saturation 0.92,
// lightness 0.58, opaque.
ArgbColor speedColor(double fraction);

// The altitude profile of the clip over time: a white line over an area filled in one colour or
// with the speed along the way, a cross-hair and dot at the current instant, the altitude above the
// profile and the speed below it. Built for each paint; the profile is drawn from at most about
// twice the plot width of samples, whatever the length of the track.
class DirtbikeAltitudeGraphPainter : public CanvasPainter {
public:
    struct Layout {
        double scale = 1.0;  // e
        QRectF plot;
        QRectF band;  // the plot less the readout strips above and below
    };
    struct Gradient {
        std::vector<ArgbColor> colors;
        std::vector<double> stops;
    };

    // Null lists count as empty.
    DirtbikeAltitudeGraphPainter(const TelemetrySnapshot& snapshot, TelemetryTrackPoints trackPoints,
                                 TelemetryAltitudePoints altitudePoints, ArgbColor fillColor, double fillOpacity,
                                 DirtbikeAltitudeFillMode fillMode, DirtbikeAltitudeUnit altitudeUnit,
                                 SpeedometerUnit speedUnit, bool showAltitudeReadout, bool showSpeedReadout);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    static Layout layoutFor(const QSizeF& size);
    // The indices of the altitude points the profile is drawn through, for a plot this wide.
    static std::vector<size_t> sampleIndexes(size_t count, double plotWidth);
    // The speed fraction 0..1 at a time (ms) along the track points.
    double speedFractionAt(double timeMs) const;
    // The area's colours and strictly rising stops over these altitude samples; none when they span
    // no time.
    std::optional<Gradient> speedGradient(const std::vector<TelemetryAltitudePoint>& samples) const;
    QString altitudeText() const;
    QString speedText() const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintReadout(Canvas& canvas, const QRectF& plot, ArgbColor color, const QString& text, double stripTop,
                      double stripBottom, double scale, double markerX, double centreY) const;
    void paintReadouts(Canvas& canvas, const Layout& layout, double markerX) const;
    void paintPlaceholder(Canvas& canvas, const Layout& layout) const;

    TelemetrySnapshot snapshot_;
    TelemetryTrackPoints trackPoints_;
    TelemetryAltitudePoints altitudePoints_;
    ArgbColor fillColor_;
    double fillOpacity_;
    DirtbikeAltitudeFillMode fillMode_;
    DirtbikeAltitudeUnit altitudeUnit_;
    SpeedometerUnit speedUnit_;
    bool showAltitudeReadout_;
    bool showSpeedReadout_;
};

}  // namespace orvelle
