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

// What of a lane the playhead decides. A playhead move that leaves it alike leaves the lane as it
// was: with a keyframe in effect the lane's stretches and nodes follow that keyframe alone, and
// the playhead's own time shows only as the ghost while it is in the clip.
struct ReframeLanePlayhead {
    bool playheadInClip = false;
    bool adjusting = false;
    // The source time of the keyframe in effect at the playhead.
    std::optional<double> atPlayheadMs;
    // The playhead's source time, where the lane shows it: while the playhead is in the clip, or
    // when no keyframe is in effect (the gap an edit would fill is then the playhead's).
    std::optional<double> activeMs;
    std::optional<double> selectedTimeMs;

    // A NaN on either side is a change.
    bool operator==(const ReframeLanePlayhead&) const = default;
};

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
    // What of it the playhead decided.
    ReframeLanePlayhead playhead;
};

// The clip's 360 keyframes while its 360 reframing is on, else its flat ones while flat
// reframing is on, sorted by source time; none otherwise.
std::vector<ReframeKeyframe::Ptr> laneReframeKeyframes(const VideoClip& clip);

// What the playhead decides of the lane over `clip` (a clip that has one).
ReframeLanePlayhead reframeLanePlayheadFor(const ProjectState& project, const VideoClip& clip, bool insta360PanelOpen);

// The lane of a laid-out clip, or none when it is not shown: a clip with keyframes always has
// one, a clip with reframing on but no keyframes only while the 360 reframe panel is open.
std::optional<ReframeLaneInputs> reframeLaneFor(const ProjectState& project, const VideoClipVisualLayout& layout,
                                                bool insta360PanelOpen, double pxPerMs);

}  // namespace orvelle
