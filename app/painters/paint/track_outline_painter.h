#pragma once

#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The clip's GPS track stretched to fill the box inside a margin, coloured by speed (green slow,
// red fast), with a white dot at the current position; a fixed sample loop without a usable track.
// Built for each paint; the bounds are found anew on every paint.
class TrackOutlinePainter : public CanvasPainter {
public:
    // Null points draw the sample loop, as an empty list does.
    TrackOutlinePainter(TelemetryTrackPoints trackPoints, const TelemetrySnapshot& snapshot);

    void paint(Canvas& canvas, const QSizeF& size) const override;

    // Where a position in metres lands on a canvas of `size`, with the bounds of the track points.
    QPointF mapToCanvas(double xMeters, double yMeters, const QSizeF& size) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    struct Bounds {
        double minX = 0.0;
        double minY = 0.0;
        double spanX = 1.0;
        double spanY = 1.0;
    };
    Bounds bounds() const;
    static QPointF map(const Bounds& bounds, double pad, double xMeters, double yMeters, const QSizeF& size);
    void paintSampleLoop(Canvas& canvas, const QSizeF& size, double scale) const;
    // The speed-coloured segments, drawn directly.
    void drawOutline(QPainter& painter, const Bounds& bounds, double pad, double scale, const QSizeF& size) const;
    // The segments through a raster kept per list, device scale and sub-pixel offset; false when the
    // transform does not allow one (rotation, a pixel ratio) and the caller must draw directly.
    bool drawCachedOutline(QPainter& painter, const Bounds& bounds, double pad, double scale, const QSizeF& size) const;

    TelemetryTrackPoints trackPoints_;
    double trackX_;
    double trackY_;
};

}  // namespace orvelle
