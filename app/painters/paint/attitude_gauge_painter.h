#pragma once

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

// An attitude indicator: a sky and ground disc that moves with pitch and turns with roll, a pitch
// ladder, a bank scale under a fixed index and a fixed aircraft symbol. The whole dial moves, so it
// has no cached static layer. Built for each paint.
class AttitudeGaugePainter : public CanvasPainter {
public:
    // Degrees, positive nose up and positive turning the horizon clockwise; not clamped. A value
    // that is not finite draws as 0.
    AttitudeGaugePainter(double pitchDeg, double rollDeg, double opacity);

    // How the ladder's numerals reach the picture: `kept`, upright images drawn once per size and
    // turned with the roll; `asText`, text laid under the roll on every paint (the reference the
    // kept images are held to).
    enum class Numerals { kept, asText };
    AttitudeGaugePainter(double pitchDeg, double rollDeg, double opacity, Numerals numerals);

    void paint(Canvas& canvas, const QSizeF& size) const override;
    // Everything, drawn on every paint in the design space.
    void paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas, const QSizeF& size) const;

    double pitchDeg_;
    double rollDeg_;
    double opacity_;
    Numerals numerals_ = Numerals::kept;
};

}  // namespace orvelle
