#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include "canvas/paint/canvas_painter.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The monochrome fighter-jet head-up display: a pitch ladder turning with roll, a roll scale, the
// flight-path symbol, airspeed and altitude tapes with boxed readouts, the vertical-speed trend and
// the top of a heading rose rising from the bottom edge, all in the HUD colour with an optional
// glow. Everything is clipped to the box, and the digital heading sits just inside its bottom edge.
// A value that is not finite draws nothing for what it drives.
class FighterHudPainter : public CanvasPainter {
public:
    FighterHudPainter(TelemetrySnapshot::Ptr snapshot, AviationOverlaySettings::Ptr settings);
    // The still elements come from a raster kept per size, device transform and look (see
    // paintWhole); the moving ones are drawn over it.
    void paint(Canvas& canvas, const QSizeF& size) const override;
    // Every element drawn in order, nothing kept: what paint gives on a device that keeps no raster.
    void paintWhole(Canvas& canvas, const QSizeF& size) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot::Ptr snapshot_;
    AviationOverlaySettings::Ptr settings_;
};

}  // namespace orvelle
