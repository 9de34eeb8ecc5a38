#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "timeline/model/video_clip.h"

namespace orvelle {

class ProjectState;
class ReframeRail;
class StudioState;
class TimelineLayout;
class TimelinePanelState;

// The reframe keyframe lanes of the video clips in view: a ReframeRail laid exactly over each clip
// box that has a lane, above the boxes, so a node takes a press before the clip body under it
// (the rest of the rail passes presses on to the body). The layer itself covers the track stack
// below the ruler and right of the header column, so lanes scrolled under either are cut off;
// it paints nothing, takes the pointer only over its lanes, lies under the view's other layers
// (the plus at a cut stays above the lanes beside it) and passes every press that no node takes
// to the view.
//
// Rails are kept by clip id across syncs, so a node drag survives the rebuilds it causes; only
// clips in view get one.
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

    // Whether any lane is in view: the playhead only changes what shown lanes draw.
    bool empty() const { return rails_.empty(); }
    // The rail over a clip, when it has a lane in view.
    ReframeRail* railFor(const std::string& clipId) const;

private:
    ProjectState& project_;
    TimelinePanelState& panel_;
    KeyframeMenu keyframeMenu_;
    QPointer<StudioState> studio_;
    std::map<std::string, ReframeRail*> rails_;
};

}  // namespace orvelle
