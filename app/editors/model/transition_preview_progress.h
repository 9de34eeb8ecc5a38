#pragma once

#include "timeline/model/timeline_enums.h"

namespace orvelle {

// One loop of an animated transition preview: the outgoing scene held still, the transition, the
// incoming scene held still.
inline constexpr int kTransitionPreviewCycleMs = 1600;
inline constexpr int kTransitionPreviewHoldMs = 288;  // 0.18 of the cycle at each end

// The progress (0 all outgoing, 1 all incoming) at `cycleMs` into the loop: 0 for the first
// 288 ms, 1 for the last 288 ms, linear between. Counted in milliseconds, not as a fraction of
// the cycle, so both ends of the ramp are exact.
double transitionPreviewProgressAt(double cycleMs);

// The still moment a tile shows when it does not animate: 0.78 for the dips (the incoming scene
// already rising out of the colour), 0.5 for the other kinds.
double transitionPreviewStillProgress(TimelineTransitionKind kind);

}  // namespace orvelle
