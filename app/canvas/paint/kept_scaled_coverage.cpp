/*
 * Fills a path by rounding the painter's scale and the centre's device position to steps, then
 * laying the coverage held for those steps. On a miss, fill asks for the outline, rasterises it
 * under the rounded transform, stores the bytes with their runs and lays them the same way. The
 * colour is left out of the key, so one coverage serves every colour.
 */
#include "canvas/paint/kept_scaled_coverage.h"

#include <cmath>

namespace orvelle {

KeptScaledCoverage& KeptScaledCoverage::forCurrentThread() {
    thread_local KeptScaledCoverage kept;
    return kept;
}

bool KeptScaledCoverage::fill(QPainter& painter, const std::shared_ptr<const void>& source, const QPointF& centre,
                              double reach, const std::function<QPainterPath()>& outline, ArgbColor color) {
    const QTransform device = painter.deviceTransform();
    if (!source || device.type() > QTransform::TxScale || !(reach > 0.0) || !std::isfinite(reach) ||
        !coverageFillTakes(painter)) {
        return false;
    }
    // A point `reach` from the centre moves by the scale's error times `reach`: half a step.
    const double step = 2.0 * kMaxScaleShiftPx / reach;
    const QPointF place = device.map(centre);
    // With a reach of 200 a step is 0.000625, so a scale of 1.05 is 1680 steps.
    const double scaleSteps[] = {std::round(device.m11() / step), std::round(device.m22() / step)};
    const double placeSteps[] = {std::round(place.x() * kPlaceSteps), std::round(place.y() * kPlaceSteps)};
    for (const double value : {scaleSteps[0], scaleSteps[1], placeSteps[0], placeSteps[1]}) {
        // Keeps the casts to int64_t below in range, where an overflow would be undefined.
        if (!std::isfinite(value) || std::fabs(value) > 1e15) {
            return false;
        }
    }
    const Key key{source.get(),
                  step,
                  static_cast<int64_t>(scaleSteps[0]),
                  static_cast<int64_t>(scaleSteps[1]),
                  static_cast<int64_t>(placeSteps[0]),
                  static_cast<int64_t>(placeSteps[1])};
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->key == key) {
            entries_.splice(entries_.begin(), entries_, entry);
            const Entry& kept = entries_.front();
            return fillCoverageOnImage(painter, kept.coverage.data(), kept.rect.width(), kept.rect, kept.runs, color);
        }
    }
    // The painter of the step: its scale the step's, its centre at the place's sixteenth.
    const double sx = scaleSteps[0] * step;
    const double sy = scaleSteps[1] * step;
    // The translation takes back what the scale does to the centre, so the centre lands on its
    // rounded place.
    const QTransform stepped(sx, 0.0, 0.0, sy, placeSteps[0] / kPlaceSteps - sx * centre.x(),
                             placeSteps[1] / kPlaceSteps - sy * centre.y());
    const QPainterPath path = outline();
    const QRectF drawn = stepped.mapRect(path.controlPointRect());
    // Written as a negation so that NaN is refused too. The limit is 4194304 pixels, so 2048 by
    // 2048 is already too large.
    if (!drawn.isValid() || !(drawn.width() * drawn.height() < 4.0 * (1 << 20))) {
        return false;
    }
    const QRect rect = drawn.toAlignedRect().adjusted(-1, -1, 1, 1);
    // Holding the source keeps its address from being reused by another object, which could then
    // match this key.
    Entry entry{key, source, rect, std::vector<uchar>(static_cast<std::size_t>(rect.width()) * rect.height(), 0), {}};
    if (!pathCoverageBytes(path, stepped * QTransform::fromTranslate(-rect.left(), -rect.top()), entry.coverage.data(),
                           rect.width(), rect.height(), rect.width())) {
        return false;
    }
    entry.runs = coverageRunsOf(entry.coverage.data(), rect.width(), rect.width(), rect.height());
    bytes_ += entry.coverage.size() + entry.runs.size() * sizeof(CoverageRun);
    entries_.push_front(std::move(entry));
    // Takes off the same sum that was added for an entry, and leaves the new one in place for the
    // fill below.
    while (bytes_ > kMaxBytes && entries_.size() > 1) {
        bytes_ -= entries_.back().coverage.size() + entries_.back().runs.size() * sizeof(CoverageRun);
        entries_.pop_back();
    }
    const Entry& kept = entries_.front();
    return fillCoverageOnImage(painter, kept.coverage.data(), kept.rect.width(), kept.rect, kept.runs, color);
}

}  // namespace orvelle
