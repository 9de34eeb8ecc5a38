#pragma once

#include <optional>
#include <vector>

#include "timeline/model/timeline.h"

// The cuts a transition can sit on: two clips of one video track that touch.

namespace orvelle {

// A transition dropped farther than this from every cut lands nowhere.
inline constexpr double kTransitionDropReachPx = 60.0;

struct EligibleCut {
    // The earlier clip, whose end is the cut, and the later one.
    VideoClip::Ptr outgoing;
    VideoClip::Ptr incoming;

    double cutMs() const { return outgoing->timelineStartMs + outgoing->durationMs(); }
    // The same two clips, by id.
    bool sameClipsAs(const EligibleCut& other) const;
};

// Track by track (ascending), then by time: each pair of neighbours on a track (by start, equal
// starts by clip id) whose end and start lie within 0.5 ms of each other.
std::vector<EligibleCut> eligibleCuts(const Timeline& timeline);

// The cut nearest `timeMs` on screen (the first of equally near ones), or none when there is no
// cut within 60 px, or the time or zoom is no finite number.
std::optional<EligibleCut> nearestEligibleCut(const std::vector<EligibleCut>& cuts, double timeMs, double pxPerMs);

}  // namespace orvelle
