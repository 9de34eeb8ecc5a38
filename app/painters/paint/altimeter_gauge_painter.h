#pragma once

#include <string>

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

// A two-needle altimeter with a digital readout: the long needle turns once per 1,000 feet, the
// short one once per 10,000. Built for each paint.
class AltimeterGaugePainter : public CanvasPainter {
public:
    // Feet above the zero reference; a negative altitude shows as 0, one that is not finite rests
    // both needles at 12 o'clock and shows dashes.
    AltimeterGaugePainter(double altitudeFt, double opacity);

    void paint(Canvas& canvas, const QSizeF& size) const override;
    // The layers in the design space: the static one (recorded once per key into the shared cache)
    // and the one drawn on every paint.
    void paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const;
    void paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const;
    std::string staticLayerKey() const;
    // The readout: whole feet, digits only; dashes when not finite.
    QString readoutText() const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas, const QSizeF& size) const;

    double altitudeFt_;
    double opacity_;
};

}  // namespace orvelle
