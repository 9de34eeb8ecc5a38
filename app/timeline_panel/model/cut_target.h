#pragma once

#include <optional>
#include <variant>

#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_layout.h"

// What the split tool would cut: the clip under a point of the timeline, whether it can be cut
// at a time, and the cut itself.

namespace orvelle {

// Each holds the clip as it was when the target was found.
struct CutVideoTarget {
    VideoClip::Ptr clip;
};
struct CutOverlayTarget {
    OverlayClip::Ptr clip;
};
struct CutGpsTarget {
    GpsStagingClip::Ptr clip;
};
struct CutAudioTarget {
    AudioClip::Ptr clip;
};
using CutTarget = std::variant<CutVideoTarget, CutOverlayTarget, CutGpsTarget, CutAudioTarget>;

// The clip a split at `timeMs` would cut under the content point at `contentY` (the ruler is the
// content's top 22 px; `verticalScrollPx` scrolls the track stack under it): the first clip
// covering the time in the overlay row, the GPS row, the video row or the audio row under the
// point (rows taken with both edges, gaps between rows left out). None on the ruler, in a gap,
// where no clip covers the time, or for a time or position that is no number.
std::optional<CutTarget> cutTargetAt(const TimelineLayout& layout, double contentY, double verticalScrollPx,
                                     double timeMs);

// Whether the target's clip covers the time with more than 50 ms of it on each side (for video
// and GPS clips measured in their source). Never for none.
bool canSplitTarget(const std::optional<CutTarget>& target, double timeMs);

// The cut, when canSplitTarget allows it: the project's split of that kind, the clip found again
// by id. True only when the project changed (it may still refuse, for example a text overlay
// within 1000 ms of an end, or a clip that changed meanwhile).
bool applySplit(ProjectState& project, const CutTarget& target, double timeMs);

}  // namespace orvelle
