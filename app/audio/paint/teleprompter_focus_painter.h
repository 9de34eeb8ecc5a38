#pragma once

#include "canvas/paint/canvas_painter.h"

namespace orvelle {

// The focus band of the teleprompter display: two thin lines 36 units apart, centred 40 % down,
// marking the line the speaker reads. The same at every frame, whatever the script and scroll
// position; it has no fields and never repaints.
class TeleprompterFocusPainter : public CanvasPainter {
public:
    static constexpr unsigned kLineColor = 0xFF334155u;
    static constexpr double kInset = 16.0;
    static constexpr double kHalfBand = 18.0;

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;
};

}  // namespace orvelle
