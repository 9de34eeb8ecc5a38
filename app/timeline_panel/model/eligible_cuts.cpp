/*
 * Lists the places where two neighbouring clips of a video track meet, and picks the one closest
 * to a given time as seen on screen. The list is built from a timeline first and then searched at
 * the current zoom, so it must be built again when the timeline changes.
 */
#include "timeline_panel/model/eligible_cuts.h"

#include <cmath>

#include "timeline/model/timeline_normalization.h"
#include "timeline/model/video_clip_edits.h"

namespace orvelle {

namespace {

// Clips this close count as touching.
constexpr double kTouchingToleranceMs = 0.5;

}  // namespace

// Compares ids, not pointers, so cuts from separately built lists can match.
bool EligibleCut::sameClipsAs(const EligibleCut& other) const {
    return outgoing->clipId == other.outgoing->clipId && incoming->clipId == other.incoming->clipId;
}

std::vector<EligibleCut> eligibleCuts(const Timeline& timeline) {
    std::vector<EligibleCut> cuts;
    for (const int64_t track : videoTrackIndices(timeline)) {
        const std::vector<VideoClip::Ptr> clips = videoClipsOnTrack(timeline, track);
        for (std::size_t i = 1; i < clips.size(); ++i) {
            EligibleCut cut{clips[i - 1], clips[i]};
            // The absolute difference admits a small overlap as well as a small gap: an end at
            // 5000 matches a start at 4999.6 or 5000.4, but not 5000.6.
            if (std::abs(cut.cutMs() - clips[i]->timelineStartMs) <= kTouchingToleranceMs) {
                cuts.push_back(std::move(cut));
            }
        }
    }
    return cuts;
}

std::optional<EligibleCut> nearestEligibleCut(const std::vector<EligibleCut>& cuts, double timeMs, double pxPerMs) {
    if (!std::isfinite(timeMs) || !std::isfinite(pxPerMs) || !(pxPerMs > 0.0)) {
        return std::nullopt;
    }
    const EligibleCut* nearest = nullptr;
    double nearestPx = 0.0;
    for (const auto& cut : cuts) {
        // Reach depends on zoom: 700 ms away is 70 px at 0.1 px per ms, which is too far, but 35
        // px at 0.05.
        const double distancePx = std::abs(cut.cutMs() - timeMs) * pxPerMs;
        if (!nearest || distancePx < nearestPx) {
            nearest = &cut;
            nearestPx = distancePx;
        }
    }
    if (!nearest || !(nearestPx <= kTransitionDropReachPx)) {
        return std::nullopt;
    }
    return *nearest;
}

}  // namespace orvelle
