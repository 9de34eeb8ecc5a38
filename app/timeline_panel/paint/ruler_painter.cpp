#include "timeline_panel/paint/ruler_painter.h"

#include <QFont>
#include <QPainter>

#include <array>
#include <cmath>

#include "timeline_panel/model/timeline_time_text.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
constexpr std::array<double, 7> kRulerStepsMs = {1000, 2000, 5000, 10000, 30000, 60000, 120000};
// Labels are drawn right of their tick; one this wide or less never reaches past the next tick.
constexpr double kRulerLabelReachPx = 60.0;
}  // namespace

RulerPainter::RulerPainter(double pxPerMs, double timelineEndMs, double headerWidthPx)
    : pxPerMs_(pxPerMs),
      timelineEndMs_(std::isfinite(timelineEndMs) ? timelineEndMs : 0.0),
      headerWidthPx_(headerWidthPx),
      stepMs_(tickStepMs(pxPerMs)) {}

double RulerPainter::tickStepMs(double pxPerMs) {
    for (double step : kRulerStepsMs) {
        if (step * pxPerMs >= kMinimumTickSpacingPx) return step;
    }
    return kRulerStepsMs.back();
}

QString RulerPainter::tickLabel(double timeMs) {
    return minutesSecondsText(timeMs);
}

std::vector<double> RulerPainter::tickTimesMs() const {
    std::vector<double> times;
    for (long long index = 0;; ++index) {
        const double t = static_cast<double>(index) * stepMs_;
        if (index > 0 && t > timelineEndMs_) break;
        times.push_back(t);
    }
    return times;
}

void RulerPainter::paint(QPainter& painter, const QRectF& visible, double height) const {
    if (pxPerMs_ <= 0.0 || !std::isfinite(pxPerMs_)) return;
    // Only the ticks of the visible window: a long timeline has too many to walk them all.
    const double stepPx = stepMs_ * pxPerMs_;
    const double firstIndex =
        std::max(0.0, std::floor((visible.left() - kRulerLabelReachPx - headerWidthPx_) / stepPx));
    const double lastIndex = std::min(std::floor(std::max(0.0, timelineEndMs_) / stepMs_),
                                      std::ceil((visible.right() - headerWidthPx_) / stepPx));

    QFont font = painter.font();
    font.setPixelSize(kLabelPixelSize);
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (double index = firstIndex; index <= lastIndex; index += 1.0) {
        const double t = index * stepMs_;
        const double x = xForMs(t);
        painter.fillRect(QRectF(x - 0.5, height - kTickHeightPx, 1.0, kTickHeightPx),
                         QColor(timeline_colors::kRulerTick));
        painter.setPen(QColor(timeline_colors::kRulerLabel));
        painter.drawText(QPointF(x + 2.0, 2.0 + metrics.ascent()), tickLabel(t));
    }
    painter.restore();
}

}  // namespace orvelle
