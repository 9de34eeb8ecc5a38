/*
 * Turns pointer movement into a hover marker, a hover time and a request for a preview picture,
 * and publishes the snap guide used by drags. Bursts of input are merged: handleHover stores the
 * newest position and schedules one callback, in which takePendingHover does the costlier work.
 * reaimHover repeats that work for a resting pointer with the current layout zoom, while
 * clearHover drops the pending values so that a callback already scheduled finds nothing to do.
 * The snap guide has its own pending value and flag.
 */
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

namespace {
// Marker moves below this are not worth a repaint.
constexpr double kHoverMarkerStepPx = 0.1;
// Hover times closer than this to the last are the same frame of interest.
constexpr double kHoverTimeStepMs = 0.5;
}  // namespace

AfterThisFrame TimelinePanelState::afterThisFrame() const {
    return services_.afterThisFrame ? services_.afterThisFrame : afterThisFrameTimer();
}

void TimelinePanelState::handleHover(double x, double pxPerMs, bool timelineEmpty) {
    if (timelineEmpty || !std::isfinite(x) || !std::isfinite(pxPerMs) || pxPerMs <= 0.0) return;
    // Over the row headers there is no time to point at, so this counts as leaving the timeline.
    if (x < kTimelineHeaderWidthPx) {
        clearHover();
        return;
    }
    if (!hoverX_ || std::abs(*hoverX_ - x) >= kHoverMarkerStepPx) {
        hoverX_ = x;
        emit hoverMarkerChanged();
    }
    pendingHoverX_ = x;
    pendingHoverPxPerMs_ = pxPerMs;
    // Later moves in the same frame only replace the pending values; the callback already
    // scheduled reads the last ones.
    if (hoverFrameScheduled_) return;
    hoverFrameScheduled_ = true;
    // The QPointer turns null if this object is destroyed before the callback runs.
    afterThisFrame()(this, [self = QPointer(this)] {
        if (self) self->takePendingHover();
    });
}

// Callers must check that both pending values are set, since they are dereferenced here unchecked.
double TimelinePanelState::pendingHoverMs() const {
    // The same conversion as the layout's, with the zoom the pointer was measured at.
    const double ms = (*pendingHoverX_ - kTimelineHeaderWidthPx) / *pendingHoverPxPerMs_;
    // With an end of 1200 ms, a pointer at 1500 ms gives 1200; while the end is 0, only the lower
    // bound applies.
    return lastEndMs_ > 0.0 ? std::clamp(ms, 0.0, lastEndMs_) : std::max(0.0, ms);
}

void TimelinePanelState::takePendingHover() {
    // Reset ahead of the early returns; otherwise one skipped callback would block all later hover
    // scheduling.
    hoverFrameScheduled_ = false;
    if (!mounted_ || !pendingHoverX_ || !pendingHoverPxPerMs_) return;
    const double ms = pendingHoverMs();
    if (hoverMs_ && std::abs(*hoverMs_ - ms) < kHoverTimeStepMs) return;
    hoverMs_ = ms;
    emit hoverChanged();
    std::optional<TimelineHoverFrameRequest> request = pointerHoverRequest(ms, *pendingHoverPxPerMs_);
    if (!request) {
        dropHoverFrame();
        return;
    }
    queueHoverRequest(std::move(*request));
}

void TimelinePanelState::reaimHover() {
    if (!mounted_ || splitToolActive_ || !hoverX_ || !pendingHoverX_ || !layoutPxPerMs_) return;
    // The pointer stays where it was; the clips, the rows and the zoom may not have.
    pendingHoverPxPerMs_ = layoutPxPerMs_;
    const double ms = pendingHoverMs();
    if (!hoverMs_ || std::abs(*hoverMs_ - ms) >= kHoverTimeStepMs) {
        hoverMs_ = ms;
        emit hoverChanged();
    }
    std::optional<TimelineHoverFrameRequest> request = pointerHoverRequest(ms, *layoutPxPerMs_);
    if (!request) {
        dropHoverFrame();
        return;
    }
    // An identical request is already waiting, so it is left undisturbed rather than queued again.
    if (pendingHoverRequest_ && sameHoverRequest(*pendingHoverRequest_, *request)) return;
    if (hoverPreview_) {
        const std::optional<TimelineHoverRealtimeFrame>& shown = hoverPreview_->frame();
        if (shown && !hoverFrameStandsFor(*shown, *request)) {
            // Until the new picture is ready the tile shows the strip's own, not another clip's.
            hoverPreview_->clear();
        } else if (!pendingHoverRequest_ && hoverPreview_->holds(*request)) {
            return;
        }
    }
    queueHoverRequest(std::move(*request));
}

void TimelinePanelState::clearHover() {
    pendingHoverX_.reset();
    pendingHoverPxPerMs_.reset();
    pendingHoverRequest_.reset();
    hoverTimerRunning_ = false;
    ++hoverTimerGeneration_;
    hoverWarm_ = false;
    if (hoverPreview_) hoverPreview_->clear();
    // Signals go out only for values that were set, so clearing twice notifies once.
    if (hoverX_) {
        hoverX_.reset();
        emit hoverMarkerChanged();
    }
    if (hoverMs_) {
        hoverMs_.reset();
        emit hoverChanged();
    }
}

void TimelinePanelState::setSnapGuide(std::optional<double> anchorMs) {
    // Compared with the last anchor asked for, not the published guide, so a change back within
    // the same frame still replaces the pending value.
    if (anchorMs == snapAnchor_) return;
    snapAnchor_ = anchorMs;
    pendingSnapGuide_ = anchorMs;
    if (snapGuideScheduled_) return;
    snapGuideScheduled_ = true;
    afterThisFrame()(this, [self = QPointer(this)] {
        if (!self) return;
        self->snapGuideScheduled_ = false;
        const std::optional<double> guide = std::exchange(self->pendingSnapGuide_, std::nullopt);
        // If the anchor went from A to B and back to A within one frame, the guide already matches
        // and no signal is sent.
        if (!self->mounted_ || guide == self->snapGuideMs_) return;
        self->snapGuideMs_ = guide;
        emit self->snapGuideChanged();
    });
}

}  // namespace orvelle
