// Transitions and clip fades of ProjectState.
#include "state/model/project_state.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "core/json_read.h"
#include "core/new_id.h"
#include "timeline/model/transition_overlap.h"

namespace orvelle {

namespace {

// Two clips meet at a cut when the gap between them is at most this.
constexpr double kTouchingToleranceMs = 0.5;
// Asked of the overlap rule, and the most a new cut transition lasts.
constexpr double kNewTransitionLimitMs = 500.0;
// Least overlap, in milliseconds, for which a cut transition is created.
constexpr double kMinimumCoveredMs = 100.0;
// updateTransition clamps a requested duration to the range from this value to the next one.
constexpr double kMinEditableDurationMs = 100.0;
constexpr double kMaxEditableDurationMs = 5000.0;
constexpr int64_t kClipFadeMs = 500;

// Kinds for which a direction is stored; for the others updateTransition clears it.
bool isDirectional(TimelineTransitionKind kind) {
    return kind == TimelineTransitionKind::wipe || kind == TimelineTransitionKind::push;
}

std::string kindName(TimelineTransitionKind kind) {
    return std::string(enumName(kind, kTimelineTransitionKindNames));
}

}  // namespace

// Returns the id of the new transition, or nullopt with the timeline untouched. The incoming clip,
// the one after the cut, is the first argument. Clip fades are refused because they belong to one
// clip and are made by addClipFade.
std::optional<std::string> ProjectState::addTransition(const std::string& incomingClipId,
                                                       const std::string& outgoingClipId, TimelineTransitionKind kind) {
    if (isClipFadeKind(kind)) {
        return std::nullopt;
    }
    const VideoClip::Ptr incoming = videoClipById(incomingClipId);
    const VideoClip::Ptr outgoing = videoClipById(outgoingClipId);
    if (!incoming || !outgoing || incoming->trackIndex != outgoing->trackIndex) {
        return std::nullopt;
    }
    const double cutMs = outgoing->timelineStartMs + outgoing->durationMs();
    // Clips on the same track must meet here, with a tolerance for rounding in either direction.
    // The negated form also turns away NaN.
    if (!(std::abs(cutMs - incoming->timelineStartMs) <= kTouchingToleranceMs)) {
        return std::nullopt;
    }
    const auto overlap = transitionOverlapForClips(*incoming, *outgoing, kNewTransitionLimitMs);
    if (!overlap || overlap->endMs - overlap->startMs < kMinimumCoveredMs) {
        return std::nullopt;
    }
    auto transition = std::make_shared<TimelineTransition>();
    transition->transitionId = newId();
    transition->kind = kind;
    transition->outgoingClipId = outgoingClipId;
    transition->incomingClipId = incomingClipId;
    // Rounded down so that the transition does not outlast its overlap: 433.7 gives 433, and 900
    // is cut to 500.
    transition->durationMs = std::min<int64_t>(saturatingInt64(std::floor(overlap->endMs - overlap->startMs)),
                                               static_cast<int64_t>(kNewTransitionLimitMs));
    if (isDirectional(kind)) {
        transition->direction = TimelineTransitionDirection::left;
    }

    // The new transition replaces any cut transition of the same pair; fades and other pairs stay.
    std::vector<TimelineTransition::Ptr> transitions;
    for (const auto& existing : *timeline_->transitions) {
        if (!isClipFadeKind(existing->kind) && existing->outgoingClipId == outgoingClipId &&
            existing->incomingClipId == incomingClipId) {
            continue;
        }
        transitions.push_back(existing);
    }
    transitions.push_back(transition);
    applyTimeline(timeline_->copyWith({.transitions = makeSharedList(std::move(transitions))}));
    trackUsage("timeline_transition_add", {{"kind", kindName(kind)}});
    return transition->transitionId;
}

// Changes just what the update sets. A cut transition can become another cut kind and a fade
// another fade, but neither can turn into the other, since a fade is tied to one clip and a cut
// transition to two.
bool ProjectState::updateTransition(const std::string& transitionId, const TransitionUpdate& update) {
    const TimelineTransition::Ptr old = timeline_->transitionById(transitionId);
    if (!old) {
        return false;
    }
    if (update.kind && isClipFadeKind(*update.kind) != isClipFadeKind(old->kind)) {
        return false;
    }
    const TimelineTransitionKind kind = update.kind.value_or(old->kind);
    int64_t durationMs = old->durationMs;
    // A duration that is not a number keeps the old one; a fraction rounds to whole milliseconds,
    // which is what the record holds.
    if (update.durationMs && std::isfinite(*update.durationMs)) {
        // A request of 20 becomes 100, 1234.6 becomes 1235 and 9000 becomes 5000. The clamp comes
        // first, so the rounded value stays in range.
        durationMs = saturatingInt64(
            std::round(clampDouble(*update.durationMs, kMinEditableDurationMs, kMaxEditableDurationMs)));
    }
    TimelineTransition::Changes changes{.kind = kind, .durationMs = durationMs, .curve = update.curve};
    // The requested direction goes first, then the old one, then left. As other kinds drop the
    // direction, a wipe changed to such a kind and back starts from left again unless the update
    // names one.
    if (isDirectional(kind)) {
        changes.direction = update.direction.value_or(old->direction.value_or(TimelineTransitionDirection::left));
    } else {
        changes.clearDirection = true;
    }
    // Copies the list of pointers and replaces one entry, so the list and record held by the
    // present timeline stay unchanged.
    std::vector<TimelineTransition::Ptr> transitions = *timeline_->transitions;
    for (auto& transition : transitions) {
        if (transition->transitionId == transitionId) {
            transition = old->copyWith(changes);
            break;
        }
    }
    applyTimeline(timeline_->copyWith({.transitions = makeSharedList(std::move(transitions))}));
    return true;
}

void ProjectState::removeTransition(const std::string& transitionId) {
    std::vector<TimelineTransition::Ptr> kept;
    for (const auto& transition : *timeline_->transitions) {
        if (transition->transitionId != transitionId) {
            kept.push_back(transition);
        }
    }
    // Equal sizes mean that no transition had this id; returning here avoids an edit and a usage
    // event for nothing.
    if (kept.size() == timeline_->transitions->size()) {
        return;
    }
    applyTimeline(timeline_->copyWith({.transitions = makeSharedList(std::move(kept))}));
    trackUsage("timeline_transition_remove");
}

// Adds a fade at one edge of a video clip and returns its id, or nullopt for an unknown clip. A
// fade-in names the clip as incoming and a fade-out names it as outgoing; the opposite side is not
// set.
std::optional<std::string> ProjectState::addClipFade(ClipFadeEdge edge, const std::string& clipId) {
    if (!videoClipById(clipId)) {
        return std::nullopt;
    }
    const TimelineTransitionKind kind =
        edge == ClipFadeEdge::start ? TimelineTransitionKind::fadeIn : TimelineTransitionKind::fadeOut;
    auto fade = std::make_shared<TimelineTransition>();
    fade->transitionId = newId();
    fade->kind = kind;
    (kind == TimelineTransitionKind::fadeIn ? fade->incomingClipId : fade->outgoingClipId) = clipId;
    fade->durationMs = kClipFadeMs;

    // A fade replaces the clip's earlier fade of the same kind and leaves everything else.
    std::vector<TimelineTransition::Ptr> transitions;
    for (const auto& existing : *timeline_->transitions) {
        // The kind is compared too, so a new fade-in leaves the clip's fade-out in place.
        if (existing->kind == kind && existing->involvesClip(clipId)) {
            continue;
        }
        transitions.push_back(existing);
    }
    transitions.push_back(fade);
    applyTimeline(timeline_->copyWith({.transitions = makeSharedList(std::move(transitions))}));
    trackUsage("timeline_transition_add", {{"kind", kindName(kind)}});
    return fade->transitionId;
}

}  // namespace orvelle
