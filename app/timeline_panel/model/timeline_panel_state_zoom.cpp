/*
 * Turns zoom buttons, wheel turns, trackpad pans and pinches into a timeline scale held in the
 * project and two scroll offsets held in the panel state. A layout pass comes first: it records
 * the minimum scale and the timeline end that later zoom steps use for their lower bound and their
 * scroll range. Scroll input does nothing until the matching attach call has supplied content and
 * viewport sizes. Gestures end in zoomTo or in the two offset setters, which clamp the offset and
 * signal only real changes.
 */
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "state/model/project_state.h"
#include "core/all_finite.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

namespace {
// The two factors are not inverses: one step in and one step out leaves 1.3 * 0.7 = 0.91 of the
// starting scale.
constexpr double kTimelineZoomInFactor = 1.3;
constexpr double kTimelineZoomOutFactor = 0.7;
// The earliest clip of a fresh project fills this share of the width right of the headers.
constexpr double kFirstClipWidthShare = 0.25;
// Scale changes below this are a pan, not a zoom step.
constexpr double kTimelinePinchScaleThreshold = 0.001;

}  // namespace

double TimelinePanelState::contentWidthFor(double pxPerMs) const {
    return timelineContentWidth(lastEndMs_, pxPerMs);
}

// Changes the scale while keeping one moment still on screen: the given anchor, or the playhead by
// default. At 0.1 px per ms, offset 200 and playhead 5000 ms, the playhead sits 300 px right of
// the headers. At 0.13 it lies at 650 px, so the offset becomes 350.
void TimelinePanelState::zoomTo(double requested, double minimum, std::optional<double> anchorTimelineMs,
                                std::optional<double> anchorViewportX) {
    clearHover();
    const double zoom = std::max(requested, minimum);
    if (!horizontal_.attached) {
        project_.setTimelinePxPerMs(zoom);
        return;
    }
    const double anchorMs = anchorTimelineMs.value_or(project_.playheadMs());
    // This must be worked out before the scale is set, because it needs the old scale together
    // with the old offset.
    const double viewX =
        anchorViewportX.value_or(project_.timelinePxPerMs() * anchorMs + kTimelineHeaderWidthPx - horizontal_.offset);
    const double viewportWidth = horizontal_.viewportExtent;
    project_.setTimelinePxPerMs(zoom);
    // Read back so that the extent and offset below follow the scale the project now reports, not
    // the one requested.
    const double applied = project_.timelinePxPerMs();
    // The new extent has to be in place before the offset is set; otherwise zooming in would clamp
    // the offset to the old, shorter range.
    horizontal_.maxExtent = std::max(0.0, contentWidthFor(applied) - viewportWidth);
    setHorizontalScrollOffset(anchorMs * applied + kTimelineHeaderWidthPx - viewX);
}

void TimelinePanelState::zoomIn() {
    zoomTo(project_.timelinePxPerMs() * kTimelineZoomInFactor, lastMinimumPxPerMs_);
}

void TimelinePanelState::zoomOut() {
    zoomTo(project_.timelinePxPerMs() * kTimelineZoomOutFactor, lastMinimumPxPerMs_);
}

void TimelinePanelState::takeLayoutPass(const TimelineLayout& layout, double maxWidthPx) {
    lastMinimumPxPerMs_ = layout.minimumPxPerMs();
    lastEndMs_ = layout.endMs();
    layoutPxPerMs_ = layout.pxPerMs();
    layoutOverlayRowCount_ = layout.overlayRows().size();
    layoutGpsRowShown_ = layout.gpsRowShown();
    layoutVisibleVideoTracks_ = layout.visibleVideoTracks();
    const auto& clips = *layout.timeline()->videoClips;
    // Resetting the count makes the next clip added count as a first clip again, so the scale is
    // fitted anew.
    if (clips.empty()) {
        seenVideoClipCount_ = 0;
        return;
    }
    // Returning before the count is updated keeps the first fit pending until a pass brings a
    // usable width.
    if (!(maxWidthPx > 0.0) || !std::isfinite(maxWidthPx)) return;
    const bool first = seenVideoClipCount_ == 0;
    seenVideoClipCount_ = clips.size();
    const double minimum = layout.minimumPxPerMs();
    if (!first && project_.timelinePxPerMs() >= minimum) return;

    double earliestDurationMs = 0.0;
    if (first) {
        const auto earliest = std::min_element(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
            return a->timelineStartMs < b->timelineStartMs;
        });
        earliestDurationMs = (*earliest)->durationMs();
    }
    const AfterThisFrame after = services_.afterThisFrame ? services_.afterThisFrame : afterThisFrameTimer();
    // The work runs later, so it captures plain values and a guarded pointer: by then the panel
    // may be destroyed or unmounted, and the scale may have changed. That is why the scale
    // conditions are tested again inside.
    after(this, [self = QPointer(this), first, minimum, maxWidthPx, earliestDurationMs] {
        if (!self || !self->mounted_) return;
        ProjectState& project = self->project_;
        if (!first) {
            if (project.timelinePxPerMs() < minimum) project.setTimelinePxPerMs(minimum);
            return;
        }
        if (project.timelineZoomExplicit()) return;
        const double usable = maxWidthPx - kTimelineHeaderWidthPx;
        // With 1000 usable px and a 10000 ms clip this gives 1000 * 0.25 / 10000 = 0.025 px per
        // ms, unless the minimum is larger. A zero duration or no usable width falls back to the
        // minimum, which also avoids dividing by zero.
        const double fitted = earliestDurationMs <= 0.0 || usable <= 0.0
                                  ? minimum
                                  : std::max(minimum, usable * kFirstClipWidthShare / earliestDurationMs);
        project.setTimelinePxPerMs(fitted);
        self->setHorizontalScrollOffset(0.0);
    });
}

void TimelinePanelState::attachHorizontalScroll(double contentWidth, double viewportWidth) {
    horizontal_.attached = true;
    horizontal_.viewportExtent = std::max(0.0, viewportWidth);
    horizontal_.maxExtent = std::max(0.0, contentWidth - horizontal_.viewportExtent);
    // Passing the current offset through the setter clamps it to the new range: content 1500 in a
    // viewport of 1000 pulls an offset of 700 back to 500.
    setHorizontalScrollOffset(horizontal_.offset);
}

void TimelinePanelState::attachVerticalScroll(double contentHeight, double viewportHeight) {
    vertical_.attached = true;
    vertical_.viewportExtent = std::max(0.0, viewportHeight);
    vertical_.maxExtent = std::max(0.0, contentHeight - vertical_.viewportExtent);
    setVerticalScrollOffset(vertical_.offset);
}

void TimelinePanelState::setHorizontalScrollOffset(double offset) {
    if (!std::isfinite(offset)) return;
    // std::clamp needs its upper bound to be no less than the lower one, which holds because
    // maxExtent is floored at zero wherever it is computed here.
    const double clamped = std::clamp(offset, 0.0, horizontal_.maxExtent);
    if (clamped == horizontal_.offset) return;
    horizontal_.offset = clamped;
    clearHover();
    emit horizontalScrollChanged();
}

void TimelinePanelState::setVerticalScrollOffset(double offset) {
    if (!std::isfinite(offset)) return;
    const double clamped = std::clamp(offset, 0.0, vertical_.maxExtent);
    if (clamped == vertical_.offset) return;
    vertical_.offset = clamped;
    emit verticalScrollChanged();
}

void TimelinePanelState::scrollHorizontallyBy(double delta) {
    if (!horizontal_.attached) return;
    clearHover();
    setHorizontalScrollOffset(horizontal_.offset + delta);
}

void TimelinePanelState::scrollVerticallyBy(double delta) {
    if (!vertical_.attached) return;
    setVerticalScrollOffset(vertical_.offset + delta);
}

void TimelinePanelState::handleWheel(double dx, double dy) {
    if (!allFinite({dx, dy})) return;
    // The larger axis wins and the other is dropped; a tie counts as vertical. A vertical turn
    // scrolls sideways when the rows have no vertical overflow.
    if (std::abs(dx) > std::abs(dy)) {
        scrollHorizontallyBy(dx);
    } else if (vertical_.attached && vertical_.maxExtent > 0.0) {
        scrollVerticallyBy(dy);
    } else {
        scrollHorizontallyBy(dy);
    }
}

void TimelinePanelState::beginPinch(double viewportX) {
    pinchScale_ = 1.0;
    if (horizontal_.attached && std::isfinite(viewportX)) {
        pinchAnchorViewportX_ = viewportX;
        // Inverts the time-to-viewport formula in zoomTo, giving the time under the fingers.
        // Without it, zoomTo falls back to the playhead.
        pinchAnchorMs_ = (viewportX + horizontal_.offset - kTimelineHeaderWidthPx) / project_.timelinePxPerMs();
    } else {
        pinchAnchorViewportX_.reset();
        pinchAnchorMs_.reset();
    }
}

void TimelinePanelState::updatePinch(double scale, double panDx, double panDy) {
    if (!allFinite({scale, panDx, panDy})) return;
    if (scale > 0.0 && std::abs(scale - pinchScale_) > kTimelinePinchScaleThreshold) {
        if (!isPinching_) {
            isPinching_ = true;
            emit pinchingChanged();
        }
        // The scale counts from the start of the gesture, so only the ratio to the last step is
        // applied: going from 1.2 to 1.5 multiplies by 1.25.
        zoomTo(project_.timelinePxPerMs() * scale / pinchScale_, lastMinimumPxPerMs_, pinchAnchorMs_,
               pinchAnchorViewportX_);
        // Updated only on a zoom step, so slow changes add up: 1.0006 still pans, then 1.0012
        // passes the threshold.
        pinchScale_ = scale;
        return;
    }
    handleTrackpadPan(panDx, panDy);
}

void TimelinePanelState::handleTrackpadPan(double dx, double dy) {
    if (!allFinite({dx, dy})) return;
    if (std::abs(dx) > std::abs(dy)) {
        // Pan deltas are subtracted while wheel deltas are added, so the content follows the
        // fingers.
        scrollHorizontallyBy(-dx);
    } else if (dy != 0.0) {
        scrollVerticallyBy(-dy);
    }
}

void TimelinePanelState::endPinch() {
    pinchAnchorMs_.reset();
    pinchAnchorViewportX_.reset();
    // A gesture that only panned never set the flag, so no signal is sent for it.
    if (!isPinching_) return;
    isPinching_ = false;
    emit pinchingChanged();
}

}  // namespace orvelle
