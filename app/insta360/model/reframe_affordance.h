#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_list.h"
#include "timeline/model/insta360_clip_settings.h"

// What an edit of the view at one keyframe would touch, as the timeline's reframe rail shows it:
// the stretches of the clip between its keyframes and whether each glides, holds or would change.
// All times are source milliseconds; keyframe lists are sorted by time (sortedReframeKeyframes).

namespace orvelle {

enum class ReframeSpanKind {
    changing,  // an edit of the view at the active time changes this stretch's motion
    glide,     // interpolated between keyframes, or an open end before the first or after the last
    locked,    // held
};

std::string_view reframeSpanKindName(ReframeSpanKind kind);

// One stretch of the rail.
struct ReframeSpanState {
    double start = 0.0;
    double end = 0.0;
    ReframeSpanKind kind = ReframeSpanKind::glide;
    // The stretch holds (isHoldSegment); a changing stretch keeps this flag.
    bool locked = false;
    // From the clip's start to the first keyframe.
    bool head = false;
    // From the last keyframe to the clip's end.
    bool tail = false;

    // Equal numbers (a NaN never is) and identical kind and flags.
    bool operator==(const ReframeSpanState&) const = default;

    // "ReframeSpanState(0.0→100.0, changing, locked=false, head=true, tail=false)".
    std::string debugText() const;
};

using ReframeSpanList = SharedList<ReframeSpanState>;

// What an edit of the view at `active` would touch.
struct ReframeAffordanceState {
    std::string clip;
    double active = 0.0;
    // No keyframe stands at the active time, so an edit would create one.
    bool pending = false;
    // The editable range covers the whole clip.
    bool whole = false;
    // The source-time range an edit of the active point affects.
    double boundsStart = 0.0;
    double boundsEnd = 0.0;
    // The range starts at the clip's start; ends at its end.
    bool head = false;
    bool tail = false;
    // The active keyframe holds the stretch after it.
    bool lockOwner = false;
    // The active time lies inside a held stretch.
    bool inLocked = false;
    // In time order; compared by identity where a painter checks whether to repaint.
    ReframeSpanList spans = emptySharedList<ReframeSpanState>();

    // "ReframeAffordanceState(clip=c, active=0.0, pending=false, ..., bounds=0.0→10.0, ...,
    // spans=[ReframeSpanState(...), ...])".
    std::string debugText() const;
};

// The index of the keyframe nearest `sourceTimeMs` within 80 ms; of two at the same distance the
// later one. None when no keyframe is that close.
std::optional<std::size_t> nearestReframeKeyframeIndex(const std::vector<ReframeKeyframe::Ptr>& sorted,
                                                       double sourceTimeMs);

// The rail's stretches: from the clip's start to the first keyframe when the clip starts before it
// (changing when `headChanging`, else glide), one per pair of neighbouring keyframes (changing when
// `segmentChanging(i)` for the pair from keyframe i, else locked when it holds, else glide), and
// from the last keyframe to the clip's end when the clip ends after it (changing when
// `tailChanging`). No keyframes: no stretches.
ReframeSpanList buildReframeSpans(bool headChanging, const std::function<bool(std::size_t)>& segmentChanging,
                                  bool tailChanging, const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                  double clipStartMs);

// The affordance of the keyframe `index` (below sorted.size()): it bounds the edit by its
// neighbours (by its own time when the stretch before it holds; by the clip's ends without a
// neighbour), and marks changing the stretches that its view shapes.
ReframeAffordanceState buildReframeAffordance(std::size_t index, const std::string& clipId,
                                              const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                              double clipStartMs);

// The gap affordance at `activeMs`, where no keyframe is near: between two keyframes whose stretch
// holds, an edit would only add a keyframe (bounds activeMs..activeMs, inLocked, nothing
// changing); otherwise it reshapes the stretch between the neighbouring keyframes, or the clip's
// ends where a neighbour is missing.
ReframeAffordanceState buildReframeGapAffordance(const std::string& clipId,
                                                 const std::vector<ReframeKeyframe::Ptr>& sorted, double clipEndMs,
                                                 double clipStartMs, double activeMs);

// The keyframes the rail and its affordance work with: those with a finite time (a NaN would
// break the ordering), sorted by time.
std::vector<ReframeKeyframe::Ptr> finiteSortedReframeKeyframes(const std::vector<ReframeKeyframe::Ptr>& keyframes);

// The affordance the rail draws for an edit at `activeMs` (the playhead's source time): the
// keyframe within 80 ms of `selectedMs` (when given), else the one within 80 ms of `activeMs`,
// is the active keyframe; without one the gap at `activeMs`. Without keyframes the whole clip
// is one changing stretch. Keyframes in any order; those without a finite time are left out.
ReframeAffordanceState reframeAffordanceFor(const std::string& clipId, const std::vector<ReframeKeyframe::Ptr>& keyframes,
                                            std::optional<double> selectedMs, double clipEndMs, double clipStartMs,
                                            double activeMs);

}  // namespace orvelle
