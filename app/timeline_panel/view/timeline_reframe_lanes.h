#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "timeline/model/video_clip.h"
#include "timeline_panel/model/reframe_lane.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

class ProjectState;
class ReframeRail;
struct ReframeRailFields;
class StudioState;
class TimelineLayout;

// The reframe keyframe lanes of the video clips in view: a ReframeRail laid exactly over each clip
// box that has a lane, above the boxes, so a node takes a press before the clip body under it
// (the rest of the rail passes presses on to the body). The layer itself covers the track stack
// below the ruler and right of the header column, so lanes scrolled under either are cut off;
// it paints nothing, takes the pointer only over its lanes, lies under the view's other layers
// (the plus at a cut stays above the lanes beside it) and passes every press that no node takes
// to the view.
//
// Rails are kept by clip id across syncs, so a node drag survives the rebuilds it causes; only
// clips in view get one. A playhead move touches only the lanes shown, and of those only the ones
// whose playhead-decided part it changed.
class TimelineReframeLanes : public QWidget {
    Q_OBJECT

public:
    using KeyframeMenu =
        std::function<void(const VideoClip::Ptr& clip, const ReframeKeyframe::Ptr& keyframe, QPoint globalPosition)>;

    TimelineReframeLanes(ProjectState& project, TimelinePanelState& panel, KeyframeMenu keyframeMenu,
                         QWidget* viewport);

    void setStudio(StudioState* studio);
    // Lays the lanes out again over the clips as `layout` places them, at the panel's scroll.
    void sync(const TimelineLayout& layout);
    // The playhead moved, or a drag of the picture began or ended: the lanes shown take what that
    // changes. Which clips have lanes and where they lie is the last sync's.
    void followPlayhead();

    // Whether any lane is in view: the playhead only changes what shown lanes draw.
    bool empty() const { return rails_.empty(); }
    // The rail over a clip, when it has a lane in view.
    ReframeRail* railFor(const std::string& clipId) const;

private:
    struct Lane {
        ReframeRail* rail = nullptr;
        // The clip as the last sync laid it out, and what the playhead decided of its lane then.
        VideoClipVisualLayout placed;
        ReframeLanePlayhead playhead;
    };
    ReframeRailFields railFields(ReframeLaneInputs lane);
    bool insta360Open() const;

    ProjectState& project_;
    TimelinePanelState& panel_;
    KeyframeMenu keyframeMenu_;
    QPointer<StudioState> studio_;
    std::map<std::string, Lane> rails_;
    double pxPerMs_ = 0.0;
};

}  // namespace orvelle
