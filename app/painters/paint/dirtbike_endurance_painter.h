#pragma once

#include <QPainterPath>
#include <QSizeF>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/dirtbike_endurance_settings.h"
#include "overlays/model/dirtbike_track_metrics.h"
#include "overlays/model/overlay_settings_enums.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The colours of one endurance dash theme.
struct DirtbikeEndurancePalette {
    ArgbColor panelStart = 0;
    ArgbColor panelEnd = 0;
    ArgbColor panelBorder = 0;
    ArgbColor divider = 0;
    ArgbColor labels = 0;           // and the clock icon
    ArgbColor primaryDigits = 0;    // speed, clock, clock seconds, ride time
    ArgbColor secondaryDigits = 0;  // average, maximum, DST1

    static DirtbikeEndurancePalette of(DirtbikeEnduranceColorTheme theme);
};

// The moulded outer shell's outlines, in fractions of `size`.
QPainterPath outerShellPath(const QSizeF& size);
QPainterPath innerShellPath(const QSizeF& size);

// The enduro LCD dash: speed, average and maximum speed, a 12-hour clock, the ride time and the
// distance since the last odometer reset in seven-segment digits, optionally in a dark shell with
// two side wings. Lays out in fractions of the size it is given (it stretches with the box);
// nothing below 120 × 44. Built for each paint.
class DirtbikeEndurancePainter : public CanvasPainter {
public:
    // Null settings draw with the defaults; a null track counts as empty. Hand the same track list
    // object every frame: the maximum speed is cached per list object.
    DirtbikeEndurancePainter(const TelemetrySnapshot& snapshot, DirtbikeEnduranceSettings::Ptr settings,
                             TelemetryTrackPoints trackPoints);

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot snapshot_;
    DirtbikeEnduranceSettings::Ptr settings_;
    TelemetryTrackPoints trackPoints_;
};

}  // namespace orvelle
