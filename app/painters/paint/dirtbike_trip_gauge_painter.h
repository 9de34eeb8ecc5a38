#pragma once

#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/dirtbike_track_metrics.h"
#include "overlays/model/dirtbike_trip_gauge_settings.h"
#include "overlays/model/overlay_settings_enums.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The colours of the roller counter, one set per roller style. The window gradient's top colour
// also fills the whole-digit cells, its bottom colour the tenths cell; the frame-line colour's own
// alpha never shows, every use replaces it.
struct TripRollerTheme {
    ArgbColor cardTop = 0;
    ArgbColor cardBottom = 0;
    ArgbColor windowTop = 0;
    ArgbColor windowBottom = 0;
    ArgbColor frameLines = 0;
    ArgbColor headerText = 0;
    ArgbColor wholeDigits = 0;
    ArgbColor tenthsDigit = 0;

    static TripRollerTheme of(DirtbikeTripRollerStyle style);
};

// The value roller cell `cell` (0..4, place values 10000 down to 1 tenths) stands at for a distance
// of `tenths` tenths: the tenths cell turns continuously; a higher cell rests on its digit and turns
// on to the next one only while the next lower place runs from 9 to 10. Non-negative for any
// non-negative input; a value that is not finite comes back as it is.
double rollerDigitValue(int cell, double tenths);

// The trip distance as the digital panel and the rally strip show it: one decimal below 100,
// none from 100 on.
QString formatTripDistance(double distance);

// The dirt-bike trip meter: the distance since the last trip reset point as a mechanical roller
// counter (spinning back after a reset), a digital panel or a strip with a progress bar over the
// current mile or kilometre. Lays out in fractions of the size it is given; nothing below 40 × 24.
// Built for each paint.
class DirtbikeTripGaugePainter : public CanvasPainter {
public:
    // Null settings draw with the defaults; a null track counts as empty.
    DirtbikeTripGaugePainter(const TelemetrySnapshot& snapshot, DirtbikeTripGaugeSettings::Ptr settings,
                             TelemetryTrackPoints trackPoints);

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintClassicRoller(Canvas& canvas, const QSizeF& size, const DirtbikeTripViewData& view) const;
    void paintDigitalPanel(Canvas& canvas, const QSizeF& size, const DirtbikeTripViewData& view) const;
    void paintRallyStrip(Canvas& canvas, const QSizeF& size, const DirtbikeTripViewData& view) const;

    TelemetrySnapshot snapshot_;
    DirtbikeTripGaugeSettings::Ptr settings_;
    TelemetryTrackPoints trackPoints_;
};

}  // namespace orvelle
