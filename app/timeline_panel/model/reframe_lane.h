#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "insta360/model/reframe_affordance.h"
#include "timeline/model/video_clip.h"

// What the reframe keyframe lane over one video clip box shows: the clip's keyframes (its flat
// ones as 360 keyframes), their tooltip, what an edit at the playhead would touch and which node
// is selected.

namespace orvelle {

class ProjectState;
struct VideoClipVisualLayout;

struct ReframeLaneInputs {
    VideoClip::Ptr clip;
    std::vector<ReframeKeyframe::Ptr> keyframes;
    // "360 keyframe" or "Reframe keyframe".
    QString label;
    double pxPerMs = 0.0;
    ReframeAffordanceState affordance;
    bool playheadInClip = false;
    // A reframe drag on the preview picture is under way over this clip.
    bool adjusting = false;
    std::optional<double> selectedTimeMs;
};

// The clip's 360 keyframes while its 360 reframing is on, else its flat ones while flat
// reframing is on, sorted by source time; none otherwise.
std::vector<ReframeKeyframe::Ptr> laneReframeKeyframes(const VideoClip& clip);

// The lane of a laid-out clip, or none when it is not shown: a clip with keyframes always has
// one, a clip with reframing on but no keyframes only while the 360 reframe panel is open.
std::optional<ReframeLaneInputs> reframeLaneFor(const ProjectState& project, const VideoClipVisualLayout& layout,
                                                bool insta360PanelOpen, double pxPerMs);

}  // namespace orvelle
