#pragma once

#include <string>

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

// A turn coordinator: an aircraft symbol banked by the rate of turn (10 degrees per degree per
// second, at most 30) and an inclinometer ball moved by the lateral acceleration. Built for each
// paint.
class TurnCoordinatorGaugePainter : public CanvasPainter {
public:
    // A turn rate or acceleration that is not finite draws as 0.
    TurnCoordinatorGaugePainter(double turnRateDegPerSec, double lateralAccelerationG, double opacity);

    void paint(Canvas& canvas, const QSizeF& size) const override;
    // The layers in the design space: the static one (recorded once per key into the shared cache)
    // and the one drawn on every paint.
    void paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const;
    void paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const;
    std::string staticLayerKey() const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas, const QSizeF& size) const;

    double turnRateDegPerSec_;
    double lateralAccelerationG_;
    double opacity_;
};

}  // namespace orvelle
