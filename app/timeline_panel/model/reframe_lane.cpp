#include "timeline_panel/model/reframe_lane.h"

#include "state/model/project_state.h"
#include "timeline/model/clip_reframe.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

std::vector<ReframeKeyframe::Ptr> laneReframeKeyframes(const VideoClip& clip) {
    const ReframeKeyframeList keyframes = reframeKeyframesForClip(clip);
    return {keyframes->begin(), keyframes->end()};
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
    if (keyframes.empty() && !insta360PanelOpen) return std::nullopt;

    ReframeLaneInputs lane;
    lane.clip = clip;
    lane.label = spherical ? QStringLiteral("360 keyframe") : QStringLiteral("Reframe keyframe");
    lane.pxPerMs = pxPerMs;
    const double playheadMs = project.playheadMs();
    lane.playheadInClip = insta360PanelOpen && clip->containsTimelineMs(playheadMs);
    lane.adjusting = lane.playheadInClip && project.viewportDragActive();
    const ReframeKeyframe::Ptr atPlayhead = project.reframeKeyframeAtPlayhead(*clip);
    const std::optional<double> atPlayheadMs =
        atPlayhead ? std::optional(atPlayhead->sourceTimeMs) : std::optional<double>();
    lane.affordance = reframeAffordanceFor(clip->clipId, keyframes, atPlayheadMs, clip->sourceOutMs, clip->sourceInMs,
                                           playheadMs - clip->timelineStartMs + clip->sourceInMs);
    if (lane.playheadInClip) {
        lane.selectedTimeMs = atPlayheadMs;
    } else if (project.selectedKeyframeClipId() == clip->clipId) {
        lane.selectedTimeMs = project.selectedKeyframeSourceMs();
    }
    lane.keyframes = std::move(keyframes);
    return lane;
}

}  // namespace orvelle
