#pragma once

#include <QRgb>

#include "canvas/paint/canvas_painter.h"

namespace orvelle {

// The input level meter's row of segments: lit from the left up to the level, the peak marked
// with a white border, green, then amber from 65 % of the row, then red from 85 %. Lit segments
// glow in their colour. Draws into any width; the segments share it less their 2 px gaps.
class RecordingInputLevelMeterPainter : public CanvasPainter {
public:
    static constexpr int kSegments = 24;
    static constexpr double kGap = 2.0;
    static constexpr QRgb kGreen = 0xFF22C55E;
    static constexpr QRgb kAmber = 0xFFF59E0B;
    static constexpr QRgb kRed = 0xFFEF4444;
    static constexpr QRgb kUnlit = 0xFF1E293B;

    RecordingInputLevelMeterPainter(double level, double peak) : level_(level), peak_(peak) {}

    // How many segments a level lights: the level taken into 0..1 (not a number: 0), times the
    // count, rounded up. The peak's position is the same count: its mark is on segment count - 1.
    static int litCount(double level);
    // The colour of segment `index` (0 on the left).
    static QRgb bandColour(int index);

    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    double level_;
    double peak_;
};

}  // namespace orvelle
