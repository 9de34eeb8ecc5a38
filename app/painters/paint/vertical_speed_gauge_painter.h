#pragma once

#include <string>

#include <QString>

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

// The readout of the vertical speed indicator: the speed kept in ±2000, rounded to a multiple of 5
// (halves away from zero), "+" before a climb, a hyphen-minus before a descent; dashes for a speed
// that is not finite.
QString verticalSpeedReadoutText(double verticalSpeedFpm);

// A vertical speed indicator for ±2000 feet per minute with a needle and a signed readout. Built
// for each paint.
class VerticalSpeedGaugePainter : public CanvasPainter {
public:
    // Feet per minute, positive climbing; a speed that is not finite rests the needle at 3 o'clock.
    // `compact` is true only on the tray cards.
    VerticalSpeedGaugePainter(double verticalSpeedFpm, double opacity, bool compact);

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

    double verticalSpeedFpm_;
    double opacity_;
    bool compact_;
};

}  // namespace orvelle
