#include "timeline_panel/view/timeline_reframe_lanes.h"

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <set>

#include "editors/view/reframe_rail.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/reframe_lane.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

TimelineReframeLanes::TimelineReframeLanes(ProjectState& project, TimelinePanelState& panel, KeyframeMenu keyframeMenu,
                                           QWidget* viewport)
    : QWidget(viewport), project_(project), panel_(panel), keyframeMenu_(std::move(keyframeMenu)) {
    setObjectName(QStringLiteral("timelineReframeLanes"));
    // Hover moves over a lane still reach the view's hover marker.
    setMouseTracking(true);
    // Under every other layer of the view: those are made later and never lowered.
    lower();
}

void TimelineReframeLanes::setStudio(StudioState* studio) {
    studio_ = studio;
}

ReframeRail* TimelineReframeLanes::railFor(const std::string& clipId) const {
    const auto found = rails_.find(clipId);
    return found != rails_.end() && found->second.rail->isVisible() ? found->second.rail : nullptr;
}

bool TimelineReframeLanes::insta360Open() const {
    return studio_ && studio_->rightPanelId() == std::string("insta360");
}

ReframeRailFields TimelineReframeLanes::railFields(ReframeLaneInputs lane) {
    const std::string clipId = lane.clip->clipId;
    ReframeRailFields fields{.clip = lane.clip,
                             .keyframes = std::move(lane.keyframes),
                             .label = lane.label,
                             .pxPerMs = lane.pxPerMs,
                             .affordance = std::move(lane.affordance),
                             .playheadInClip = lane.playheadInClip,
                             .adjusting = lane.adjusting,
                             .reduceMotion = false,
                             .selectedTimeMs = lane.selectedTimeMs};
    TimelinePanelState* panel = &panel_;
    fields.onNodeTap = [panel, clipId](const ReframeKeyframe::Ptr& keyframe) {
        panel->tapReframeNode(clipId, keyframe->sourceTimeMs);
    };
    fields.onNodeDragStart = [panel, clipId](const ReframeKeyframe::Ptr& keyframe) {
        panel->beginReframeNodeDrag(clipId, keyframe->sourceTimeMs);
    };
    fields.onNodeDragEnd = [panel, clipId](const ReframeKeyframe::Ptr& keyframe, double targetMs) {
        panel->finishReframeNodeDrag(clipId, keyframe->sourceTimeMs, targetMs);
    };
    fields.onNodeDragCancel = [panel](const ReframeKeyframe::Ptr&) { panel->cancelReframeNodeDrag(); };
    fields.onNodeSecondaryTapDown = [this, clip = lane.clip](const ReframeKeyframe::Ptr& keyframe,
                                                             const ReframeNodePressDetails& details) {
        // Copies: the menu's edits rebuild the lanes, which replaces this callback and may
        // give the pressed node another keyframe.
        const VideoClip::Ptr menuClip = clip;
        const ReframeKeyframe::Ptr menuKeyframe = keyframe;
        if (keyframeMenu_) keyframeMenu_(menuClip, menuKeyframe, details.globalPosition.toPoint());
    };
    return fields;
}

void TimelineReframeLanes::followPlayhead() {
    const bool panelOpen = insta360Open();
    for (auto& [clipId, lane] : rails_) {
        ReframeLanePlayhead now = reframeLanePlayheadFor(project_, *lane.placed.clip, panelOpen);
        if (now == lane.playhead) continue;
        std::optional<ReframeLaneInputs> inputs = reframeLaneFor(project_, lane.placed, panelOpen, pxPerMs_);
        // Whether a clip has a lane does not hang on the playhead.
        if (!inputs) continue;
        lane.playhead = std::move(now);
        lane.rail->setFields(railFields(std::move(*inputs)));
    }
}

void TimelineReframeLanes::sync(const TimelineLayout& layout) {
    const QWidget* viewport = parentWidget();
    const double left = kTimelineHeaderWidthPx;
    const double top = kTimelineRulerHeightPx;
    setGeometry(static_cast<int>(left), static_cast<int>(top), std::max(0, viewport->width() - static_cast<int>(left)),
                std::max(0, viewport->height() - static_cast<int>(top)));

    const bool panelOpen = insta360Open();
    const double pxPerMs = layout.pxPerMs();
    pxPerMs_ = pxPerMs;
    const double hOffset = panel_.horizontalScroll().offset;
    const double vOffset = panel_.verticalScroll().offset;
    // The visible stack in content x and stack y.
    const QRectF visible(hOffset + left, vOffset, width(), height());
    std::set<std::string> shown;
    for (const VideoClipVisualLayout& placed : panel_.videoClipVisualLayouts(project_.timeline()->videoClips)) {
        const QRectF box = layout.videoClipBoxAt(placed.clip->trackIndex, placed.startMs, placed.durationMs);
        if (!box.intersects(visible)) continue;
        std::optional<ReframeLaneInputs> lane = reframeLaneFor(project_, placed, panelOpen, pxPerMs);
        if (!lane) continue;
        const std::string clipId = placed.clip->clipId;
        Lane& kept = rails_[clipId];
        kept.placed = placed;
        kept.playhead = lane->playhead;
        ReframeRail*& rail = kept.rail;
        if (!rail) {
            rail = new ReframeRail(railFields(std::move(*lane)), this);
            rail->setObjectName(QStringLiteral("insta360-reframe-overlay-") + QString::fromStdString(clipId));
            // Hover moves pass on to the view only from widgets that follow the pointer.
            rail->setMouseTracking(true);
        } else {
            rail->setFields(railFields(std::move(*lane)));
        }
        rail->setFixedHeight(static_cast<int>(kVideoRowHeightPx));
        rail->move(static_cast<int>(std::lround(box.left() - hOffset - left)),
                   static_cast<int>(std::lround(box.top() - vOffset)));
        rail->show();
        shown.insert(clipId);
    }
    for (auto it = rails_.begin(); it != rails_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // A lane may go from inside its own callback (its last keyframe deleted from its menu):
        // hidden now, destroyed once the event that called back is over.
        it->second.rail->hide();
        it->second.rail->deleteLater();
        it = rails_.erase(it);
    }
    // The layer lies over the whole track area: it takes the pointer only where a lane is, and it
    // stays below the clips' own controls (the plus at a cut, which overlaps the lanes of the
    // clips on either side), so those stay in reach whatever syncs ran.
    QRegion lanes;
    for (const auto& [clipId, lane] : rails_) lanes += lane.rail->geometry();
    if (lanes.isEmpty()) {
        hide();
        return;
    }
    setMask(lanes);
    show();
}

}  // namespace orvelle
