/*
 * Works out how much timeline a transition takes up on each side of a cut. The clip version only
 * derives the cut and the two limits, then leaves the arithmetic to transitionOverlapAtCut.
 */
#include "timeline/model/transition_overlap.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

std::optional<TransitionOverlapMs> transitionOverlapAtCut(double cutMs, double durationMs, double rightLimitMs,
                                                          double leftLimitMs) {
    // NaN has to be caught before the min and max calls: std::max(0.0, NaN) gives 0.0, so a NaN
    // limit would pass for a side without room.
    if (std::isnan(cutMs) || std::isnan(durationMs) || std::isnan(rightLimitMs) || std::isnan(leftLimitMs)) {
        return std::nullopt;
    }
    const double leftRoom = std::max(0.0, (cutMs - leftLimitMs) / 2.0);
    const double rightRoom = std::max(0.0, (rightLimitMs - cutMs) / 2.0);
    const double half = durationMs / 2.0;
    // With the cut at 1000, a duration of 600 and limits 900 and 3000, the rooms are 50 and 1000.
    // The first pass gives 50 and 300; the 250 missing on the left moves right, so the result is
    // 950 to 1550.
    const double firstLead = std::min(half, leftRoom);
    const double firstTrail = std::min(half, rightRoom);
    // Both shortfalls come from the first pass, not from each other's results.
    const double lead = std::min(leftRoom, firstLead + std::max(0.0, half - firstTrail));
    const double trail = std::min(rightRoom, firstTrail + std::max(0.0, half - firstLead));
    const double covered = lead + trail;
    if (!(covered > 0.0) || !std::isfinite(cutMs - lead) || !std::isfinite(cutMs + trail)) {
        return std::nullopt;
    }
    return TransitionOverlapMs{cutMs - lead, cutMs + trail};
}

std::optional<TransitionOverlapMs> transitionOverlapForClips(const VideoClip& incoming, const VideoClip& outgoing,
                                                             double durationMs) {
    const double cutMs = outgoing.timelineStartMs + outgoing.durationMs();
    return transitionOverlapAtCut(cutMs, durationMs, incoming.timelineStartMs + incoming.durationMs(),
                                  outgoing.timelineStartMs);
}

}  // namespace orvelle
