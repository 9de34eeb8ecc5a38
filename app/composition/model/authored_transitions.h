#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "composition/model/composition_plan.h"
#include "composition/model/composition_transition_kind.h"
#include "timeline/model/timeline.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// One cut transition as the plan builder needs it.
struct AuthoredTransitionDefinition {
    std::string transitionId;
    std::string outgoingClipId;
    std::string incomingClipId;
    int64_t durationUs = 0;
    CompositionTransitionKind kind = CompositionTransitionKind::crossDissolve;
    CompositionProgressCurve progress = CompositionProgressCurve::linear;
    // For wipe and push; "left" when none.
    std::optional<TimelineTransitionDirection> direction;
    // Wipe edge softness.
    double softness = 0.25;
};

// One fade at the start (fadeIn) or the end of a clip.
struct AuthoredEdgeFadeDefinition {
    std::string clipId;
    bool fadeIn = true;
    int64_t durationUs = 0;
    CompositionProgressCurve progress = CompositionProgressCurve::linear;
};

// The timeline's cut transitions, in list order: every transition that is not a fade and names
// both clips. Durations are the milliseconds times 1000, saturated. Pure; the preview
// controller calls it on every sync.
std::vector<AuthoredTransitionDefinition> authoredTransitions(const Timeline& timeline);

// The timeline's clip fades, in list order: a fadeIn on its incoming clip, a fadeOut on its
// outgoing clip, when that clip id is set.
std::vector<AuthoredEdgeFadeDefinition> authoredEdgeFades(const Timeline& timeline);

}  // namespace orvelle
