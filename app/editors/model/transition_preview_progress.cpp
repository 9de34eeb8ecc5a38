/*
 * Maps the time within a preview loop to transition progress and picks a fixed progress for tiles
 * at rest.
 */
#include "editors/model/transition_preview_progress.h"

namespace orvelle {

double transitionPreviewProgressAt(double cycleMs) {
    // The ramp lasts 1600 - 2 × 288 = 1024 ms, so 800 ms gives 512 / 1024 = 0.5.
    constexpr double kRampMs = kTransitionPreviewCycleMs - 2 * kTransitionPreviewHoldMs;
    if (!(cycleMs > kTransitionPreviewHoldMs)) {
        return 0.0;
    }
    if (cycleMs >= kTransitionPreviewHoldMs + kRampMs) {
        return 1.0;
    }
    return (cycleMs - kTransitionPreviewHoldMs) / kRampMs;
}

double transitionPreviewStillProgress(TimelineTransitionKind kind) {
    switch (kind) {
        case TimelineTransitionKind::dipToBlack:
        case TimelineTransitionKind::dipToWhite:
            return 0.78;
        default:
            return 0.5;
    }
}

}  // namespace orvelle
