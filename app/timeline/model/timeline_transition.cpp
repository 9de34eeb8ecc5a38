/*
 * Copies transitions with changes and converts them to and from JSON. Transitions are handed out
 * as pointers to const, so a change goes through copyWith, which leaves the original alone and
 * returns a second object. The writer and the reader are a pair: a member that toJson leaves out
 * has to be one for which fromJson falls back to the same value.
 */
#include "timeline/model/timeline_transition.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

bool TimelineTransition::involvesClip(const std::string& clipId) const {
    return outgoingClipId == clipId || incomingClipId == clipId;
}

TimelineTransition::Ptr TimelineTransition::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<TimelineTransition>(*this);
    copy->kind = changes.kind.value_or(kind);
    // An absent id keeps the current one, so this call can replace the outgoing clip but not
    // remove it.
    if (changes.outgoingClipId) {
        copy->outgoingClipId = changes.outgoingClipId;
    }
    copy->durationMs = changes.durationMs.value_or(durationMs);
    copy->curve = changes.curve.value_or(curve);
    // The clear flag is tested first, which lets it win when a direction is given as well.
    if (changes.clearDirection) {
        copy->direction.reset();
    } else if (changes.direction) {
        copy->direction = changes.direction;
    }
    return copy;
}

Json TimelineTransition::toJson() const {
    Json json = Json::object();
    json["transitionId"] = transitionId;
    json["kind"] = enumName(kind, kTimelineTransitionKindNames);
    putIfSet(json, "outgoingClipId", outgoingClipId);
    putIfSet(json, "incomingClipId", incomingClipId);
    json["durationMs"] = durationMs;
    json["curve"] = enumName(curve, kTimelineTransitionCurveNames);
    if (direction) {
        json["direction"] = enumName(*direction, kTimelineTransitionDirectionNames);
    }
    // 0.25 is also the member's default and the fallback in fromJson, so leaving it out loses
    // nothing; the three places must change together.
    if (softness != 0.25) {
        json["softness"] = softness;
    }
    return json;
}

TimelineTransition::Ptr TimelineTransition::fromJson(const Json& object) {
    auto transition = std::make_shared<TimelineTransition>();
    transition->transitionId = strictTextOrNewId(object, "transitionId");
    transition->kind =
        enumFromName(jsonMember(object, "kind"), kTimelineTransitionKindNames, TimelineTransitionKind::crossDissolve);
    transition->outgoingClipId = strictTextOrNull(object, "outgoingClipId");
    transition->incomingClipId = strictTextOrNull(object, "incomingClipId");
    transition->durationMs = asIntOrNull(jsonMember(object, "durationMs")).value_or(500);
    transition->curve =
        enumFromName(jsonMember(object, "curve"), kTimelineTransitionCurveNames, TimelineTransitionCurve::smoothstep);
    transition->direction = enumFromNameOrNull<TimelineTransitionDirection>(jsonMember(object, "direction"),
                                                                            kTimelineTransitionDirectionNames);
    const double softness = asDoubleOrNull(jsonMember(object, "softness")).value_or(0.25);
    // Limits the stored value to the member's range: 1.7 is read as 1.0 and -0.2 as 0.0.
    transition->softness = std::min(std::max(softness, 0.0), 1.0);
    return transition;
}

}  // namespace orvelle
