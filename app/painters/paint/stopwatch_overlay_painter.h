#pragma once

#include "canvas/paint/canvas_painter.h"
#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

// The stopwatch overlay at one clip time in its design (compact dial, strip or chronograph), drawn
// in the design's fixed space scaled uniformly to fit and centred.
class StopwatchOverlayPainter : public CanvasPainter {
public:
    StopwatchOverlayPainter(StopwatchOverlayData::Ptr data, double timeMs);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    StopwatchOverlayData::Ptr data_;
    double timeMs_;
};

}  // namespace orvelle
