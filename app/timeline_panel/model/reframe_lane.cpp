/*
 * Gathers what the keyframe lane under a clip needs to be drawn and edited, or nothing when the
 * clip gets no lane. reframeLaneFor checks the clip first, then takes its keyframes and the
 * playhead's relation to them, and derives the add or remove affordance from both. Times inside
 * the lane are source times, while the project's playhead is on the timeline, so it is converted
 * by way of the clip's start and in-point.
 */
#include "timeline_panel/model/reframe_lane.h"

#include <cmath>

#include "state/model/project_state.h"
#include "timeline/model/clip_reframe.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

std::vector<ReframeKeyframe::Ptr> laneReframeKeyframes(const VideoClip& clip) {
    const ReframeKeyframeList keyframes = reframeKeyframesForClip(clip);
    return {keyframes->begin(), keyframes->end()};
}

ReframeLanePlayhead reframeLanePlayheadFor(const ProjectState& project, const VideoClip& clip, bool insta360PanelOpen) {
    ReframeLanePlayhead playhead;
    const double playheadMs = project.playheadMs();
    // With the panel closed this is false even when the playhead stands over the clip, which also
    // rules out adjusting and changes where the selection comes from.
    playhead.playheadInClip = insta360PanelOpen && clip.containsTimelineMs(playheadMs);
    playhead.adjusting = playhead.playheadInClip && project.viewportDragActive();
    if (const ReframeKeyframe::Ptr atPlayhead = project.reframeKeyframeAtPlayhead(clip)) {
        playhead.atPlayheadMs = atPlayhead->sourceTimeMs;
    }
    // activeMs stays unset only when the playhead does not count as in the clip and a keyframe
    // with a finite time lies at it. Playhead 5000 on a clip that starts at 2000 with in-point
    // 1000 gives 4000.
    if (playhead.playheadInClip || !playhead.atPlayheadMs || !std::isfinite(*playhead.atPlayheadMs)) {
        playhead.activeMs = playheadMs - clip.timelineStartMs + clip.sourceInMs;
    }
    // In the clip the selection follows the playhead and is empty between keyframes. Otherwise the
    // project's selected keyframe counts, but only if it belongs to this clip.
    if (playhead.playheadInClip) {
        playhead.selectedTimeMs = playhead.atPlayheadMs;
    } else if (project.selectedKeyframeClipId() == clip.clipId) {
        playhead.selectedTimeMs = project.selectedKeyframeSourceMs();
    }
    return playhead;
}

std::optional<ReframeLaneInputs> reframeLaneFor(const ProjectState& project, const VideoClipVisualLayout& layout,
                                                bool insta360PanelOpen, double pxPerMs) {
    const VideoClip::Ptr& clip = layout.clip;
    if (!clip) return std::nullopt;
    const bool spherical = clip->insta360 && clip->insta360->enabled;
    const bool flat = clip->flatReframe && clip->flatReframe->enabled;
    // Without either kind of reframing there is nothing to edit and no lane.
    if (!spherical && !flat) return std::nullopt;
    std::vector<ReframeKeyframe::Ptr> keyframes = laneReframeKeyframes(*clip);
    // An empty lane is shown only while the panel is open.
    if (keyframes.empty() && !insta360PanelOpen) return std::nullopt;

    ReframeLaneInputs lane;
    lane.clip = clip;
    // When both kinds of reframing are enabled, the 360 label wins.
    lane.label = spherical ? QStringLiteral("360 keyframe") : QStringLiteral("Reframe keyframe");
    lane.pxPerMs = pxPerMs;
    lane.playhead = reframeLanePlayheadFor(project, *clip, insta360PanelOpen);
    lane.playheadInClip = lane.playhead.playheadInClip;
    lane.adjusting = lane.playhead.adjusting;
    // Works out the playhead's source time itself because playhead.activeMs may be unset. It reads
    // keyframes, so it has to come before they are moved into the lane.
    lane.affordance =
        reframeAffordanceFor(clip->clipId, keyframes, lane.playhead.atPlayheadMs, clip->sourceOutMs, clip->sourceInMs,
                             project.playheadMs() - clip->timelineStartMs + clip->sourceInMs);
    lane.selectedTimeMs = lane.playhead.selectedTimeMs;
    lane.keyframes = std::move(keyframes);
    return lane;
}

}  // namespace orvelle
