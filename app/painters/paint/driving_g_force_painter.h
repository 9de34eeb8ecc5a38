#pragma once

#include <optional>

#include <QPointF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// One label of the G-force card centred on a point in the bundled monospace face (its figures are
// tabular), weight 600; a text wider than 214 units is shrunk to 214.
void drawCenteredLabel(Canvas& canvas, const QString& text, const QPointF& centre, ArgbColor color, double fontSize);

// The friction-circle card of a vehicle's horizontal acceleration estimated from GPS: a dot 75 units
// per g from the dial centre (pinned to the 1 g ring beyond it), amber above 1 g, the magnitude
// underneath. Drawn in a 240 × 280 design space fitted into the canvas. Built for each paint.
class DrivingGForcePainter : public CanvasPainter {
public:
    // None, or a component that is not finite, is no estimate: no dot, "— G" and "GPS NEEDED".
    explicit DrivingGForcePainter(std::optional<DrivingGForce> gForce);

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas) const;

    std::optional<DrivingGForce> gForce_;
};

}  // namespace orvelle
