/*
 * Selects the overlay clips visible at one moment and puts them in stacking order.
 */
#include "workspace/model/overlay_layer_inputs.h"

#include <algorithm>

namespace orvelle {

std::vector<TimelineOverlayPlacement> timelineOverlayPlacementsAt(const std::vector<OverlayClip::Ptr>& clips,
                                                                  const std::set<int64_t>& hiddenTracks,
                                                                  double timeMs) {
    std::vector<TimelineOverlayPlacement> placements;
    for (const OverlayClip::Ptr& clip : clips) {
        // With the end excluded, clips that meet at 1000 ms don't both show at that instant: only
        // the later one does.
        if (!clip || !(clip->timelineStartMs <= timeMs && timeMs < clip->timelineEndMs) ||
            hiddenTracks.contains(clip->trackIndex)) {
            continue;
        }
        if (const OverlayDefinition* definition = overlayDefinitionById(clip->overlayId)) {
            placements.push_back({clip, *definition});
        }
    }
    // Stability matters for overlapping clips on one row: they keep their order from `clips`, so
    // their stacking doesn't flip between calls.
    std::stable_sort(placements.begin(), placements.end(),
                     [](const TimelineOverlayPlacement& a, const TimelineOverlayPlacement& b) {
                         return a.clip->trackIndex < b.clip->trackIndex;
                     });
    return placements;
}

}  // namespace orvelle
