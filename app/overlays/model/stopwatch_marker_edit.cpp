/*
 * Inserts one marker into a copy of a stopwatch's marker list, filtering out the markers it
 * displaces and sorting the result before handing it to copyWith, which does no sorting itself.
 */
#include "overlays/model/stopwatch_marker_edit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvelle {

StopwatchOverlayData::Ptr withMarkerAt(const StopwatchOverlayData& data, StopwatchAction action, double clipTimeMs) {
    if (!std::isfinite(clipTimeMs) || action == StopwatchAction::restore) {
        return std::make_shared<const StopwatchOverlayData>(data);
    }
    constexpr double kSameMarkerMs = 0.01;
    std::vector<StopwatchMarker> markers;
    markers.reserve(data.markers().size() + 1);
    for (const auto& marker : data.markers()) {
        // With a new marker at 5000, one at 5000.005 is replaced and one at 5000.02 stays. Restore
        // markers before the new time are kept.
        const bool replaced = std::fabs(marker.timeMs - clipTimeMs) <= kSameMarkerMs;
        const bool laterRestore = marker.action == StopwatchAction::restore && marker.timeMs > clipTimeMs;
        if (!replaced && !laterRestore) {
            markers.push_back(marker);
        }
    }
    markers.push_back({.timeMs = clipTimeMs, .action = action, .elapsedMs = 0.0, .running = false});
    // The new marker is appended last, so the list needs sorting; stability keeps existing markers
    // of equal time in their order.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const StopwatchMarker& a, const StopwatchMarker& b) { return a.timeMs < b.timeMs; });
    return data.copyWith({.markers = std::move(markers)});
}

}  // namespace orvelle
