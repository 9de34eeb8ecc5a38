#pragma once

#include <optional>

#include "overlays/model/stopwatch_overlay_data.h"
#include "timeline/model/ripple_cascade.h"
#include "timeline/model/timeline.h"
#include "timeline/model/video_time_map.h"

// The ripple: after an edit of the video clips, the overlay, audio and GPS staging clips laid
// over the footage follow it through the edit's VideoTimeMap. Pure; no input is modified.

namespace orvelle {

struct RippleResult {
    // In the order of the input lists, removed items left out; an input list is passed on itself
    // when none of its items changed.
    OverlayClipList overlayClips;
    AudioClipList audioClips;
    GpsStagingClipList gpsStagingClips;
    // The shared empty cascade when nothing was removed or trimmed.
    RippleCascade::Ptr cascade;
};

// `newVideoClips` and `beforeVideoClips` are the complete video clip lists after and before the
// edit; the other lists are the timeline's before it. `anchorExtendAtMs` is the old start of a
// main-track clip that a start trim extended to the left.
RippleResult applyRipple(const VideoClipList& newVideoClips, const AudioClipList& audioClips,
                         const VideoClipList& beforeVideoClips, const GpsStagingClipList& gpsStagingClips,
                         const OverlayClipList& overlayClips, std::optional<double> anchorExtendAtMs = std::nullopt);

// applyRipple's cascade alone, worked out without building the moved lists (a preview of what
// an edit would remove or cut down, asked on every rebuild of the timeline).
RippleCascade::Ptr rippleCascadeOf(const VideoClipList& newVideoClips, const AudioClipList& audioClips,
                                   const VideoClipList& beforeVideoClips, const GpsStagingClipList& gpsStagingClips,
                                   const OverlayClipList& overlayClips,
                                   std::optional<double> anchorExtendAtMs = std::nullopt);

// What deleting the first video clip named `clipId` would remove or cut down (the shared empty
// cascade when there is no such clip). Pure: it may run on any thread.
RippleCascade::Ptr rippleCascadeOfDelete(const Timeline& timeline, const std::string& clipId);

// The markers of a stopwatch overlay that moved from old span [a, b) to new span [c, e): kept
// when the overlay only moved; otherwise rebuilt so that every kept piece of footage shows the
// readings it showed before, with a restore marker at each cut.
StopwatchOverlayData::Ptr remapStopwatchMarkers(const StopwatchOverlayData::Ptr& data, const VideoTimeMap& map,
                                                double a, double b, double c, double e);

}  // namespace orvelle
