#include "timeline_panel/paint/ruler_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "timeline_panel/model/timeline_time_text.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
constexpr std::array<double, 7> kRulerStepsMs = {1000, 2000, 5000, 10000, 30000, 60000, 120000};
// The longer steps a label may take when the ticks stand too close for one at each: the tick
// steps, then 4, 10, 20, 30 and 60 minutes, and whole hours doubling after that.
constexpr std::array<double, 12> kLabelStepsMs = {1000,   2000,   5000,   10000,   30000,   60000,
                                                  120000, 240000, 600000, 1200000, 1800000, 3600000};
// A label starts this far right of its tick.
constexpr double kLabelInsetPx = 2.0;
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

double RulerPainter::widestLabelPx(const QFontMetricsF& metrics) const {
    // The last tick's label has the most digits; with each digit the widest one, no label is wider.
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit)) {
            widestDigit = QLatin1Char(digit);
        }
    }
    QString text = tickLabel(std::floor(std::max(0.0, timelineEndMs_) / stepMs_) * stepMs_);
    for (QChar& c : text) {
        if (c.isDigit()) c = widestDigit;
    }
    return metrics.horizontalAdvance(text);
}

long long RulerPainter::ticksPerLabel(double labelWidthPx) const {
    const double needPx = labelWidthPx + kLabelGapPx;
    const auto fits = [&](double labelStepMs) { return labelStepMs * pxPerMs_ >= needPx; };
    // Past the timeline end a step leaves only the label at 0, so the search ends there.
    const auto ticksOf = [&](double labelStepMs) { return std::llround(labelStepMs / stepMs_); };
    for (double step : kLabelStepsMs) {
        if (step < stepMs_ || std::fmod(step, stepMs_) != 0.0) continue;
        if (fits(step) || step > timelineEndMs_) return ticksOf(step);
    }
    double step = kLabelStepsMs.back();
    while (!fits(step) && step <= timelineEndMs_) step *= 2.0;
    return ticksOf(step);
}

void RulerPainter::paint(QPainter& painter, const QRectF& visible, double height) const {
    if (pxPerMs_ <= 0.0 || !std::isfinite(pxPerMs_)) return;
    QFont font = painter.font();
    font.setPixelSize(kLabelPixelSize);
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double labelWidthPx = widestLabelPx(metrics);
    const long long labelEvery = std::max(1LL, ticksPerLabel(labelWidthPx));

    // Only the ticks of the visible window: a long timeline has too many to walk them all.
    const double stepPx = stepMs_ * pxPerMs_;
    const double labelReachPx = kLabelInsetPx + labelWidthPx;
    const double firstIndex = std::max(0.0, std::floor((visible.left() - labelReachPx - headerWidthPx_) / stepPx));
    const double lastIndex = std::min(std::floor(std::max(0.0, timelineEndMs_) / stepMs_),
                                      std::ceil((visible.right() - headerWidthPx_) / stepPx));
    for (double index = firstIndex; index <= lastIndex; index += 1.0) {
        const double t = index * stepMs_;
        const double x = xForMs(t);
        painter.fillRect(QRectF(x - 0.5, height - kTickHeightPx, 1.0, kTickHeightPx),
                         QColor(timeline_colors::kRulerTick));
        if (std::llround(index) % labelEvery != 0) continue;
        painter.setPen(QColor(timeline_colors::kRulerLabel));
        painter.drawText(QPointF(x + kLabelInsetPx, 2.0 + metrics.ascent()), tickLabel(t));
    }
    painter.restore();
}

}  // namespace orvelle
