#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QFontMetricsF;
class QPainter;

// The time ruler along the top of the timeline content: a tick at every step with an M:SS label
// at its right, the step chosen so that ticks stand at least 60 px apart. Where the labels are
// wider than the step (a long edit zoomed far out) only every few ticks carry one, so that no two
// labels run into each other. Coordinates are content x.

namespace orvelle {

class RulerPainter {
public:
    static constexpr double kMinimumTickSpacingPx = 60.0;
    static constexpr double kTickHeightPx = 6.0;
    static constexpr int kLabelPixelSize = 9;
    // The least room between one label's end and the next label's start.
    static constexpr double kLabelGapPx = 8.0;

    RulerPainter(double pxPerMs, double timelineEndMs, double headerWidthPx = 116.0);

    // The first of 1, 2, 5, 10, 30, 60 and 120 s at least 60 px wide; 120 s when none is.
    static double tickStepMs(double pxPerMs);
    // Whole seconds as M:SS; minutes are neither padded nor wrapped (75:00).
    static QString tickLabel(double timeMs);

    double stepMs() const { return stepMs_; }
    // The tick times from 0 up to the timeline end included; just 0 for an empty timeline.
    std::vector<double> tickTimesMs() const;
    double xForMs(double ms) const { return ms * pxPerMs_ + headerWidthPx_; }

    // Paints the ticks and labels whose label or line meets `visible` (content coordinates) into
    // a ruler strip `height` px tall.
    void paint(QPainter& painter, const QRectF& visible, double height) const;

private:
    // How many ticks apart the labels stand: 1 wherever labels as wide as `labelWidthPx` fit
    // between the ticks.
    long long ticksPerLabel(double labelWidthPx) const;
    // The width of the widest label this ruler can show, in `metrics`.
    double widestLabelPx(const QFontMetricsF& metrics) const;

    double pxPerMs_;
    double timelineEndMs_;
    double headerWidthPx_;
    double stepMs_;
};

}  // namespace orvelle
