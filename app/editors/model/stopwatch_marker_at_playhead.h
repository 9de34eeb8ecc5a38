#pragma once

#include <string>

#include "overlays/model/stopwatch_overlay_data.h"
#include "timeline/model/timeline.h"

namespace orvelle {

class ProjectState;

// The overlay id of stopwatch clips.
inline constexpr const char* kStopwatchOverlayClipId = "stopwatch";

// The overlay clip with that id, or null.
OverlayClip::Ptr overlayClipWithId(const Timeline& timeline, const std::string& clipId);

// The clip's stopwatch data, or the default look (compact, tenths, amber, opaque, no markers) for
// a clip that has none yet.
StopwatchOverlayData::Ptr stopwatchDataOrDefault(const OverlayClip& clip);

// Adds a marker of `action` at the project's playhead to the stopwatch clip `clipId`, as one
// stopwatch edit named after the action. Nothing happens for an unknown clip, a clip that is not
// a stopwatch, or a playhead outside [timelineStartMs, timelineEndMs].
void addStopwatchMarkerAtPlayhead(ProjectState& project, const std::string& clipId, StopwatchAction action);

}  // namespace orvelle
