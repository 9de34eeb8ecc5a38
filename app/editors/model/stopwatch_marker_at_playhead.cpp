/*
 * Adds a stopwatch marker at the playhead: finds the clip, checks it, builds new stopwatch data
 * and hands that to the project. A failed check returns before anything is changed.
 */
#include "editors/model/stopwatch_marker_at_playhead.h"

#include "core/json_read.h"
#include "overlays/model/stopwatch_marker_edit.h"
#include "state/model/project_state.h"

namespace orvelle {

OverlayClip::Ptr overlayClipWithId(const Timeline& timeline, const std::string& clipId) {
    for (const auto& clip : *timeline.overlayClips) {
        if (clip->clipId == clipId) {
            return clip;
        }
    }
    return nullptr;
}

StopwatchOverlayData::Ptr stopwatchDataOrDefault(const OverlayClip& clip) {
    // The default is a fresh object that is not attached to the clip, so calling this alone does
    // not give the clip any data.
    return clip.stopwatch ? clip.stopwatch : std::make_shared<const StopwatchOverlayData>();
}

void addStopwatchMarkerAtPlayhead(ProjectState& project, const std::string& clipId, StopwatchAction action) {
    const OverlayClip::Ptr clip = overlayClipWithId(*project.timeline(), clipId);
    // The null test must come first, as the id is read through the pointer.
    if (!clip || clip->overlayId != kStopwatchOverlayClipId) {
        return;
    }
    const double playheadMs = project.playheadMs();
    // Written so that a playhead that is not a number is outside too.
    if (!(playheadMs >= clip->timelineStartMs && playheadMs <= clip->timelineEndMs)) {
        return;
    }
    // Marker times count from the clip's start: a playhead at 12,000 ms in a clip starting at
    // 10,000 ms gives 2,000 ms.
    const auto data = withMarkerAt(*stopwatchDataOrDefault(*clip), action, playheadMs - clip->timelineStartMs);
    project.updateStopwatchOverlay(clipId, data, std::string(enumName(action, kStopwatchActionNames)));
}

}  // namespace orvelle
