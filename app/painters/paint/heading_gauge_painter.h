#pragma once

#include <QString>

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"

namespace orvelle {

// "000°" … "359°": the heading rounded (halves away from zero) and brought into 0 … 359; dashes for
// a heading that is not finite.
QString headingReadoutText(double headingDeg);

// A heading indicator: a compass card turning against the heading under a fixed lubber mark and
// aircraft symbol, with a three-digit readout. The whole card moves, so it has no cached static
// layer. Built for each paint.
class HeadingGaugePainter : public CanvasPainter {
public:
    // Degrees clockwise from north; a heading that is not finite shows north and dashes.
    HeadingGaugePainter(double headingDeg, double opacity);

    void paint(Canvas& canvas, const QSizeF& size) const override;
    // Everything, drawn on every paint in the design space.
    void paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas, const QSizeF& size) const;

    double headingDeg_;
    double opacity_;
};

}  // namespace orvelle
