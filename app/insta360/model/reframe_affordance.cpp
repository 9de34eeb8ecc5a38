/*
 * Works out which stretches of a clip an edit of the view would change, and within which time
 * bounds. reframeAffordanceFor cleans and sorts the keyframes, looks for one near the selection or
 * the playhead, and hands over to the keyframe builder or the gap builder. Both builders find the
 * neighbours on either side, fill in bounds and flags, and pass a predicate to buildReframeSpans,
 * which turns the keyframe list into consecutive stretches. The helpers that take a sorted list
 * dereference its entries unchecked, so it must come from finiteSortedReframeKeyframes or be
 * equally ordered and free of nulls.
 */
#include "insta360/model/reframe_affordance.h"

#include <algorithm>
#include <cmath>

#include "core/canonical_number.h"
#include "timeline/model/viewport_evaluation.h"

namespace orvelle {

namespace {

// Serves as both the limit and the starting best distance of the search, so a keyframe exactly 80
// ms away still counts.
constexpr double kNearKeyframeMs = 80.0;
constexpr const char* kArrow = "\u2192";

const char* flagText(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later without a name.
std::string_view reframeSpanKindName(ReframeSpanKind kind) {
    switch (kind) {
        case ReframeSpanKind::changing:
            return "changing";
        case ReframeSpanKind::glide:
            return "glide";
        case ReframeSpanKind::locked:
            return "locked";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "glide";
}

std::string ReframeSpanState::debugText() const {
    std::string text = "ReframeSpanState(";
    text += canonicalDoubleText(start);
    text += kArrow;
    text += canonicalDoubleText(end);
    text += ", ";
    text += reframeSpanKindName(kind);
    text += ", locked=";
    text += flagText(locked);
    text += ", head=";
    text += flagText(head);
    text += ", tail=";
    text += flagText(tail);
    text += ")";
    return text;
}

std::string ReframeAffordanceState::debugText() const {
    std::string text = "ReframeAffordanceState(clip=" + clip;
    text += ", active=" + canonicalDoubleText(active);
    text += ", pending=";
    text += flagText(pending);
    text += ", whole=";
    text += flagText(whole);
    text += ", bounds=" + canonicalDoubleText(boundsStart) + kArrow + canonicalDoubleText(boundsEnd);
    text += ", head=";
    text += flagText(head);
    text += ", tail=";
    text += flagText(tail);
    text += ", lockOwner=";
    text += flagText(lockOwner);
    text += ", inLocked=";
    text += flagText(inLocked);
    text += ", spans=[";
    // The list pointer is followed unchecked; the member's default is a shared empty list, and
    // code that replaces it must keep it non-null.
    for (std::size_t index = 0; index < spans->size(); ++index) {
        if (index > 0) {
            text += ", ";
        }
        text += (*spans)[index].debugText();
    }
    text += "])";
    return text;
}

// Scans the whole list while the allowed distance shrinks to the best match so far. With keyframes
// at 0 and 100 and a query at 50, index 0 sets the distance to 50 and index 1 then replaces it.
std::optional<std::size_t> nearestReframeKeyframeIndex(const std::vector<ReframeKeyframe::Ptr>& sorted,
                                                       double sourceTimeMs) {
    double best = kNearKeyframeMs;
    std::optional<std::size_t> nearest;
    for (std::size_t index = 0; index < sorted.size(); ++index) {
        const double distance = std::fabs(sorted[index]->sourceTimeMs - sourceTimeMs);
        // The "or equal" lets a later keyframe win a tie and keeps the 80 ms limit inclusive. A
        // NaN query fails this test for each keyframe and gives no index.
        if (distance <= best) {
            nearest = index;
            best = distance;
        }
    }
    return nearest;
}

// For a clip of 0 to 1000 with keyframes at 200 and 600 this gives 0 to 200 (head), 200 to 600 and
// 600 to 1000 (tail). Stretches between keyframes are not cut to the clip, so keyframes outside it
// give stretches outside it.
ReframeSpanList buildReframeSpans(bool headChanging, const std::function<bool(std::size_t)>& segmentChanging,
                                  bool tailChanging, const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                  double clipStartMs) {
    if (sorted.empty()) {
        return emptySharedList<ReframeSpanState>();
    }
    std::vector<ReframeSpanState> spans;
    // n keyframes make n - 1 pairs and at most two open ends, hence n + 1.
    spans.reserve(sorted.size() + 1);
    const double first = sorted.front()->sourceTimeMs;
    // The strict comparison leaves out an empty head when the first keyframe sits on the clip's
    // start or before it.
    if (clipStartMs < first) {
        spans.push_back({clipStartMs, first, headChanging ? ReframeSpanKind::changing : ReframeSpanKind::glide, false,
                         true, false});
    }
    for (std::size_t index = 0; index + 1 < sorted.size(); ++index) {
        const ReframeKeyframe& from = *sorted[index];
        const ReframeKeyframe& to = *sorted[index + 1];
        // Kept apart from the kind, because changing takes precedence over locked there and the
        // hold would otherwise be lost.
        const bool locked = isHoldSegment(from, to);
        const ReframeSpanKind kind = segmentChanging(index) ? ReframeSpanKind::changing
                                     : locked               ? ReframeSpanKind::locked
                                                            : ReframeSpanKind::glide;
        spans.push_back({from.sourceTimeMs, to.sourceTimeMs, kind, locked, false, false});
    }
    const double last = sorted.back()->sourceTimeMs;
    if (clipEndMs > last) {
        spans.push_back(
            {last, clipEndMs, tailChanging ? ReframeSpanKind::changing : ReframeSpanKind::glide, false, false, true});
    }
    return makeSharedList(std::move(spans));
}

// Segment i runs from keyframe i to i + 1, so with four keyframes and index 2 the segments 1 and 2
// are marked changing, or just 2 when segment 1 holds. The index is not checked here.
ReframeAffordanceState buildReframeAffordance(std::size_t index, const std::string& clipId,
                                              const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                              double clipStartMs) {
    const ReframeKeyframe& active = *sorted[index];
    const ReframeKeyframe* previous = index > 0 ? sorted[index - 1].get() : nullptr;
    const ReframeKeyframe* next = index + 1 < sorted.size() ? sorted[index + 1].get() : nullptr;
    // The pointer test comes first because the first keyframe has no previous one to dereference;
    // the next line does the same for the last.
    const bool holdBefore = previous && isHoldSegment(*previous, active);
    const bool holdAfter = next && isHoldSegment(active, *next);

    ReframeAffordanceState state;
    state.clip = clipId;
    state.active = active.sourceTimeMs;
    state.pending = false;
    state.head = previous == nullptr;
    state.tail = next == nullptr;
    state.whole = state.head && state.tail;
    // A held stretch before the keyframe shows the earlier view, so the edit cannot reach back
    // into it. With keyframes at 0 (held), 500 and 900, editing the one at 500 gives bounds 500 to
    // 900.
    state.boundsStart = state.head ? clipStartMs : holdBefore ? active.sourceTimeMs : previous->sourceTimeMs;
    state.boundsEnd = state.tail ? clipEndMs : next->sourceTimeMs;
    state.lockOwner = holdAfter;
    state.inLocked = false;
    // The view at this keyframe shapes the stretch after it, and the one before it unless that one
    // holds its earlier keyframe's view.
    state.spans = buildReframeSpans(
        index == 0, [&](std::size_t segment) { return segment == index || (segment + 1 == index && !holdBefore); },
        state.tail, sorted, clipEndMs, clipStartMs);
    return state;
}

// With keyframes at 100, 500 and 900 and an active time of 300, the bounds are 100 to 500 and
// segment 0 is changing.
ReframeAffordanceState buildReframeGapAffordance(const std::string& clipId,
                                                 const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                                 double clipStartMs, double activeMs) {
    const ReframeKeyframe* previous = nullptr;
    std::optional<std::size_t> previousIndex;
    const ReframeKeyframe* next = nullptr;
    for (std::size_t index = 0; index < sorted.size(); ++index) {
        const ReframeKeyframe& keyframe = *sorted[index];
        // Overwritten on each match, so it ends as the last keyframe before the active time, while
        // next keeps the first one after it. A keyframe exactly at the active time counts as
        // neither.
        if (keyframe.sourceTimeMs < activeMs) {
            previous = &keyframe;
            previousIndex = index;
        } else if (keyframe.sourceTimeMs > activeMs && next == nullptr) {
            next = &keyframe;
        }
    }

    ReframeAffordanceState state;
    state.clip = clipId;
    state.active = activeMs;
    state.pending = true;
    state.lockOwner = false;
    if (previous && next && isHoldSegment(*previous, *next)) {
        // Inside a held stretch an edit adds a keyframe and moves nothing around it.
        state.whole = false;
        state.boundsStart = activeMs;
        state.boundsEnd = activeMs;
        state.head = false;
        state.tail = false;
        state.inLocked = true;
        // Nothing is marked changing, so the held stretch around the active time keeps its locked
        // kind.
        state.spans = buildReframeSpans(
            false, [](std::size_t) { return false; }, false, sorted, clipEndMs, clipStartMs);
        return state;
    }
    state.head = previous == nullptr;
    state.tail = next == nullptr;
    state.whole = state.head && state.tail;
    state.boundsStart = previous ? previous->sourceTimeMs : clipStartMs;
    state.boundsEnd = next ? next->sourceTimeMs : clipEndMs;
    state.inLocked = false;
    // Before the first keyframe previousIndex is empty and just the head changes. After the last
    // one it names an index that starts no segment, so just the tail changes.
    state.spans = buildReframeSpans(
        state.head, [&](std::size_t segment) { return previousIndex && segment == *previousIndex; }, state.tail,
        sorted, clipEndMs, clipStartMs);
    return state;
}

std::vector<ReframeKeyframe::Ptr> finiteSortedReframeKeyframes(const std::vector<ReframeKeyframe::Ptr>& keyframes) {
    std::vector<ReframeKeyframe::Ptr> finite;
    finite.reserve(keyframes.size());
    for (const auto& keyframe : keyframes) {
        // The null test must come before the time is read.
        if (keyframe && std::isfinite(keyframe->sourceTimeMs)) {
            finite.push_back(keyframe);
        }
    }
    // A stable sort keeps keyframes with equal times in their given order, so the tie rule of the
    // nearest search gives the same result on each call.
    std::stable_sort(finite.begin(), finite.end(),
                     [](const auto& a, const auto& b) { return a->sourceTimeMs < b->sourceTimeMs; });
    return finite;
}

ReframeAffordanceState reframeAffordanceFor(const std::string& clipId, const std::vector<ReframeKeyframe::Ptr>& keyframes,
                                            std::optional<double> selectedMs, double clipEndMs, double clipStartMs,
                                            double activeMs) {
    const std::vector<ReframeKeyframe::Ptr> sorted = finiteSortedReframeKeyframes(keyframes);
    // buildReframeSpans returns no stretches for an empty list, so the single stretch over the
    // whole clip is made by hand.
    if (sorted.empty()) {
        ReframeAffordanceState state;
        state.clip = clipId;
        state.active = activeMs;
        state.pending = true;
        state.whole = true;
        state.boundsStart = clipStartMs;
        state.boundsEnd = clipEndMs;
        state.head = true;
        state.tail = true;
        state.spans = makeSharedList<ReframeSpanState>(
            {{clipStartMs, clipEndMs, ReframeSpanKind::changing, false, true, true}});
        return state;
    }
    std::optional<std::size_t> index;
    if (selectedMs) {
        index = nearestReframeKeyframeIndex(sorted, *selectedMs);
    }
    // A selection with no keyframe near it falls back to the playhead instead of ending the
    // search. Whichever keyframe is found, its own time becomes the active time: a selection at
    // 500 with a keyframe at 520 gives 520.
    if (!index) {
        index = nearestReframeKeyframeIndex(sorted, activeMs);
    }
    if (index) {
        return buildReframeAffordance(*index, clipId, sorted, clipEndMs, clipStartMs);
    }
    return buildReframeGapAffordance(clipId, sorted, clipEndMs, clipStartMs, activeMs);
}

}  // namespace orvelle
