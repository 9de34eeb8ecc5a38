#pragma once

#include <optional>

#include "timeline/model/video_clip.h"

namespace orvelle {

// The stretch of timeline a transition covers around its cut, in milliseconds.
struct TransitionOverlapMs {
    // At or before the cut.
    double startMs = 0.0;
    // At or after the cut.
    double endMs = 0.0;
};

// A transition of `durationMs` centred on the cut at `cutMs`, each side using at most half of
// the room between the cut and its limit; what one side cannot take moves to the other as far as
// that side's half allows. None when nothing is covered (also for a duration of 0 or a non-finite
// input).
std::optional<TransitionOverlapMs> transitionOverlapAtCut(double cutMs, double durationMs, double rightLimitMs,
                                                          double leftLimitMs);

// transitionOverlapAtCut with the cut at the outgoing clip's end, the left limit at its start and
// the right limit at the incoming clip's end.
std::optional<TransitionOverlapMs> transitionOverlapForClips(const VideoClip& incoming, const VideoClip& outgoing,
                                                             double durationMs);

}  // namespace orvelle
