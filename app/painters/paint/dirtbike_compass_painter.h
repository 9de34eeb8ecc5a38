#pragma once

#include <string>

#include "canvas/paint/canvas_painter.h"

namespace orvelle {

// The eight-point compass text of a heading ("N", "NE", ... "NW"); "N" for a heading that is not
// finite.
std::string compassPointText(double headingDeg);
// A whole number of degrees as three digits ("030"), with 0 written "360".
std::string compassDegreesText(int64_t degrees);

// The dirt-bike compass: a scrolling tape with the heading under a fixed amber pointer, degree
// marks every 30° and the eight compass points fading towards the ends, and an optional digital
// readout below. A heading that is not finite draws the empty tape: no marks, no reading.
class DirtbikeCompassPainter : public CanvasPainter {
public:
    DirtbikeCompassPainter(double headingDeg, double backgroundOpacity, bool showDigitalReadout);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    double headingDeg_;
    double backgroundOpacity_;
    bool showDigitalReadout_;
};

}  // namespace orvelle
