/*
 * Translates timeline times and ranges to output time, either unchanged or through stretches that
 * each shift time by a constant. Lookups bisect the stretches, which must therefore arrive in
 * timeline order without overlap, as they are not sorted here.
 */
#include "export/model/timeline_output_map.h"

#include <algorithm>
#include <utility>

namespace orvelle {

TimelineOutputMap TimelineOutputMap::oneToOne() {
    return TimelineOutputMap();
}

// An empty list does not fall back to one to one: such a map has no output for any time.
TimelineOutputMap TimelineOutputMap::fromStretches(std::vector<TimelineOutputStretch> stretches) {
    TimelineOutputMap map;
    map.oneToOne_ = false;
    std::erase_if(stretches, [](const TimelineOutputStretch& stretch) {
        return !(stretch.timelineEndMs > stretch.timelineStartMs);
    });
    map.stretches_ = std::move(stretches);
    return map;
}

std::optional<double> TimelineOutputMap::outputMsAt(double timelineMs) const {
    if (oneToOne_) {
        return timelineMs;
    }
    const auto after =
        std::upper_bound(stretches_.begin(), stretches_.end(), timelineMs,
                         [](double t, const TimelineOutputStretch& stretch) { return t < stretch.timelineStartMs; });
    if (after == stretches_.begin()) {
        return std::nullopt;
    }
    const TimelineOutputStretch& stretch = *std::prev(after);
    if (!(timelineMs < stretch.timelineEndMs)) {
        return std::nullopt;
    }
    return stretch.outputStartMs + (timelineMs - stretch.timelineStartMs);
}

std::vector<TimelineOutputStretch> TimelineOutputMap::piecesOf(double startMs, double endMs) const {
    if (!(endMs > startMs)) {
        return {};
    }
    if (oneToOne_) {
        return {{startMs, endMs, startMs}};
    }
    // A range is cut at the gaps. With stretches 0-1000 at output 0 and 2000-3000 at output 1000,
    // the range 500-2500 gives 500-1000 at 500 and 2000-2500 at 1000.
    std::vector<TimelineOutputStretch> pieces;
    // The first stretch that ends after the start.
    auto stretch =
        std::upper_bound(stretches_.begin(), stretches_.end(), startMs,
                         [](double t, const TimelineOutputStretch& candidate) { return t < candidate.timelineEndMs; });
    for (; stretch != stretches_.end() && stretch->timelineStartMs < endMs; ++stretch) {
        const double from = std::max(startMs, stretch->timelineStartMs);
        const double to = std::min(endMs, stretch->timelineEndMs);
        if (to > from) {
            pieces.push_back({from, to, stretch->outputStartMs + (from - stretch->timelineStartMs)});
        }
    }
    return pieces;
}

}  // namespace orvelle
