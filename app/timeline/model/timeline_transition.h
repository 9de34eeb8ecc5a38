#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// Which end of a clip a fade sits at: the start fades in, the end fades out.
enum class ClipFadeEdge { start, end };

// A transition between an outgoing and an incoming video clip at a cut, or a clip fade (fadeIn
// has no outgoing clip, fadeOut no incoming one). Compared by identity.
struct TimelineTransition {
    using Ptr = std::shared_ptr<const TimelineTransition>;

    std::string transitionId;
    TimelineTransitionKind kind = TimelineTransitionKind::crossDissolve;
    std::optional<std::string> outgoingClipId;
    std::optional<std::string> incomingClipId;
    // An integer, unlike the clip times.
    int64_t durationMs = 500;
    TimelineTransitionCurve curve = TimelineTransitionCurve::smoothstep;
    // For the directional kinds (wipe, push).
    std::optional<TimelineTransitionDirection> direction;
    // Edge softness, 0 to 1.
    double softness = 0.25;

    struct Changes {
        std::optional<TimelineTransitionKind> kind;
        std::optional<std::string> outgoingClipId;
        std::optional<int64_t> durationMs;
        std::optional<TimelineTransitionCurve> curve;
        std::optional<TimelineTransitionDirection> direction;
        // Sets direction to none; wins over a given direction.
        bool clearDirection = false;
    };
    // A new transition; transitionId, incomingClipId and softness are always kept.
    Ptr copyWith(const Changes& changes) const;

    // The clip is its outgoing or its incoming clip.
    bool involvesClip(const std::string& clipId) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using TimelineTransitionList = SharedList<TimelineTransition::Ptr>;

// fadeIn and fadeOut: a fade of one clip end, not a transition at a cut.
inline bool isClipFadeKind(TimelineTransitionKind kind) {
    return kind == TimelineTransitionKind::fadeIn || kind == TimelineTransitionKind::fadeOut;
}

}  // namespace orvelle
