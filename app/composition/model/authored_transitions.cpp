/*
 * Sorts a timeline's transitions into two lists for the composition: cuts between two clips and
 * fades on one clip. Both functions walk the same list in order and share the duration and curve
 * helpers. The kind decides which of them takes an entry, since cutKindOf gives nothing for the
 * two kinds that authoredEdgeFades accepts, and an entry lacking a clip id it needs is skipped.
 */
#include "composition/model/authored_transitions.h"

#include "core/clamp.h"

namespace orvelle {

namespace {

// 500 ms becomes 500000 µs.
int64_t durationUsOf(const TimelineTransition& transition) {
    return saturatingMultiply(transition.durationMs, 1000);
}

// Every curve but smoothstep becomes linear, which would include one added to the enum later.
CompositionProgressCurve progressOf(const TimelineTransition& transition) {
    return transition.curve == TimelineTransitionCurve::smoothstep ? CompositionProgressCurve::smoothstep
                                                                   : CompositionProgressCurve::linear;
}

// With no default case, a compiler that checks enum switches can point out a kind added later;
// until it has a case here it would yield nullopt and be dropped from the cuts.
std::optional<CompositionTransitionKind> cutKindOf(TimelineTransitionKind kind) {
    switch (kind) {
        case TimelineTransitionKind::crossDissolve:
            return CompositionTransitionKind::crossDissolve;
        case TimelineTransitionKind::dipToBlack:
            return CompositionTransitionKind::dipToBlack;
        case TimelineTransitionKind::dipToWhite:
            return CompositionTransitionKind::dipToWhite;
        case TimelineTransitionKind::additiveDissolve:
            return CompositionTransitionKind::additiveDissolve;
        case TimelineTransitionKind::wipe:
            return CompositionTransitionKind::wipe;
        case TimelineTransitionKind::push:
            return CompositionTransitionKind::push;
        case TimelineTransitionKind::fadeIn:
        case TimelineTransitionKind::fadeOut:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::vector<AuthoredTransitionDefinition> authoredTransitions(const Timeline& timeline) {
    std::vector<AuthoredTransitionDefinition> definitions;
    // `transitions` is dereferenced without a check, so it must hold a list, even an empty one.
    for (const auto& transition : *timeline.transitions) {
        const auto kind = cutKindOf(transition->kind);
        if (!kind || !transition->outgoingClipId || !transition->incomingClipId) {
            continue;
        }
        definitions.push_back({transition->transitionId, *transition->outgoingClipId, *transition->incomingClipId,
                               durationUsOf(*transition), *kind, progressOf(*transition), transition->direction,
                               transition->softness});
    }
    return definitions;
}

std::vector<AuthoredEdgeFadeDefinition> authoredEdgeFades(const Timeline& timeline) {
    std::vector<AuthoredEdgeFadeDefinition> fades;
    for (const auto& transition : *timeline.transitions) {
        const bool fadeIn = transition->kind == TimelineTransitionKind::fadeIn;
        if (!fadeIn && transition->kind != TimelineTransitionKind::fadeOut) {
            continue;
        }
        const auto& clipId = fadeIn ? transition->incomingClipId : transition->outgoingClipId;
        if (!clipId) {
            continue;
        }
        fades.push_back({*clipId, fadeIn, durationUsOf(*transition), progressOf(*transition)});
    }
    return fades;
}

}  // namespace orvelle
