/*
 * Runs the split tool, from entering it to cutting a clip. Hovering snaps the pointer to a time,
 * finds the target under it and moves the split line, the guide and the preview together. A press
 * pins time and target, and the commit cuts at the pinned place and leaves the tool. Leaving puts
 * the preview back on the real playhead.
 */
#include <cmath>
#include <utility>

#include "core/all_finite.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"

namespace orvelle {

namespace {
// Split line moves closer than this are the same line.
constexpr double kSplitLineStepMs = 0.5;
}  // namespace

void TimelinePanelState::enterSplitTool() {
    if (splitToolActive_) return;
    project_.setPlaying(false);
    project_.requestPausePlayback();
    clearHover();
    splitToolActive_ = true;
    splitHoverMs_.reset();
    setSnapGuide(std::nullopt);
    emit splitToolChanged();
}

void TimelinePanelState::exitSplitTool() {
    // A split line left over without the tool still gets cleaned up.
    if (!splitToolActive_ && !splitHoverMs_) return;
    cancelPendingPreviewSeek();
    lastPreviewSeekAtUs_.reset();
    pinnedCutTarget_.reset();
    pinnedCutMs_.reset();
    project_.setPreviewPlayheadMs(std::nullopt);
    // Hovering has sent seeks to other times, so playback is brought back to the playhead.
    project_.requestSeek(project_.playheadMs());
    clearHover();
    splitToolActive_ = false;
    splitHoverMs_.reset();
    emit splitToolChanged();
    setSnapGuide(std::nullopt);
}

void TimelinePanelState::updateSplitHover(const TimelineLayout& layout, QPointF contentPoint) {
    if (!splitToolActive_ || !allFinite({contentPoint.x(), contentPoint.y()})) return;
    const SnapResult snap =
        snapSplitTimeMs(project_.playheadMs(), layout.msForContentX(contentPoint.x()), layout.pxPerMs());
    const std::optional<CutTarget> target = cutTargetAt(layout, contentPoint.y(), vertical_.offset, snap.ms);
    if (!target) {
        // The signal is sent once when the pointer leaves the targets, not for each further step
        // outside them.
        if (splitHoverMs_) {
            splitHoverMs_.reset();
            emit splitToolChanged();
        }
        setSnapGuide(std::nullopt);
        project_.setPreviewPlayheadMs(std::nullopt);
        dropHoverFrame();
        cancelPendingPreviewSeek();
        return;
    }
    setSnapGuide(snap.anchorMs);
    // Measured from the line as shown, so slow movement still adds up. With the line at 1000 ms,
    // 1000.3 is ignored and 1000.6 moves it.
    if (splitHoverMs_ && std::abs(*splitHoverMs_ - snap.ms) < kSplitLineStepMs) return;
    splitHoverMs_ = snap.ms;
    emit splitToolChanged();
    project_.setPreviewPlayheadMs(snap.ms);
    requestHoverFrame(snap.ms);
    sendThrottledSplitSeek(snap.ms);
}

void TimelinePanelState::leaveSplitLayer() {
    dropHoverFrame();
    if (!splitHoverMs_) return;
    splitHoverMs_.reset();
    emit splitToolChanged();
}

void TimelinePanelState::pressSplitLayer(const TimelineLayout& layout, QPointF contentPoint) {
    if (!splitToolActive_ || !allFinite({contentPoint.x(), contentPoint.y()})) return;
    const SnapResult snap =
        snapSplitTimeMs(project_.playheadMs(), layout.msForContentX(contentPoint.x()), layout.pxPerMs());
    pinnedCutMs_ = snap.ms;
    pinnedCutTarget_ = cutTargetAt(layout, contentPoint.y(), vertical_.offset, snap.ms);
    setSnapGuide(snap.anchorMs);
    // The pin is kept even if the target cannot be split; commitSplitAt checks again and then
    // makes no cut.
    if (!canSplitTarget(pinnedCutTarget_, snap.ms)) return;
    if (!splitHoverMs_ || std::abs(*splitHoverMs_ - snap.ms) >= kSplitLineStepMs) {
        splitHoverMs_ = snap.ms;
        emit splitToolChanged();
    }
    project_.setPreviewPlayheadMs(snap.ms);
    requestHoverFrame(snap.ms);
    sendThrottledSplitSeek(snap.ms);
}

// Without a pin, the next commit takes its time and target from its own point.
void TimelinePanelState::clearPinnedCutTarget() {
    pinnedCutTarget_.reset();
    pinnedCutMs_.reset();
}

void TimelinePanelState::commitSplitAt(const TimelineLayout& layout, QPointF contentPoint) {
    // The pins are taken out so they serve one commit only. The pinned time wins over the release
    // point, so a small slip of the pointer does not shift the cut.
    const std::optional<double> pinnedMs = std::exchange(pinnedCutMs_, std::nullopt);
    std::optional<CutTarget> target = std::exchange(pinnedCutTarget_, std::nullopt);
    std::optional<double> timeMs = pinnedMs;
    if (!timeMs && allFinite({contentPoint.x(), contentPoint.y()})) {
        timeMs = snapSplitTimeMs(project_.playheadMs(), layout.msForContentX(contentPoint.x()), layout.pxPerMs()).ms;
    }
    // A press that found no target gets a second lookup at the release height, still at the pinned
    // time.
    if (timeMs && !target && std::isfinite(contentPoint.y())) {
        target = cutTargetAt(layout, contentPoint.y(), vertical_.offset, *timeMs);
    }
    // Only a cut that happened stops playback; a refused one leaves it as it was.
    if (timeMs && target && canSplitTarget(target, *timeMs) && applySplit(project_, *target, *timeMs)) {
        project_.requestPausePlayback();
    }
    exitSplitTool();
}

}  // namespace orvelle
