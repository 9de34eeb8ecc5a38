/*
 * Handles timeline transitions, from changing their duration and pulling them off to adding them
 * at a cut, and also drops new overlays. A drag keeps its value in this state and asks for
 * rebuilds, and the project is changed only on release. While a new transition is dragged over the
 * timeline, the cut it would land on is remembered and then used by the drop. Adding one selects
 * it and opens its panel, or reports that it does not fit.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/all_finite.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline/model/transition_overlap.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"

namespace orvelle {

namespace {
// These limits apply to durations set by dragging. The stored duration a drag begins with is not
// clamped until the first update.
constexpr double kTransitionDragMinimumMs = 100.0;
constexpr double kTransitionDragMaximumMs = 5000.0;
// A dragged duration this close to the stored one changes nothing.
constexpr double kTransitionDurationUnchangedMs = 1.0;
// A badge pulled farther than this, up or down, is removed on release.
constexpr double kTransitionRemovePullPx = 26.0;
}  // namespace

// A value being dragged comes first, then the project's preview for this transition, and last the
// stored duration.
double TimelinePanelState::effectiveTransitionDurationMs(const TimelineTransition& transition) const {
    if (transitionDurationDragId_ == transition.transitionId && transitionDurationDragMs_) {
        return *transitionDurationDragMs_;
    }
    if (project_.transitionPreviewId() == transition.transitionId && project_.transitionPreviewDurationMs()) {
        return *project_.transitionPreviewDurationMs();
    }
    return static_cast<double>(transition.durationMs);
}

// Gives the length of the overlap the two clips allow for the wanted duration, or 0 if there is
// none. Both clips of the cut must be set.
double TimelinePanelState::playableTransitionMs(const EligibleCut& cut, double durationMs) {
    const auto overlap = transitionOverlapForClips(*cut.incoming, *cut.outgoing, durationMs);
    return overlap ? overlap->endMs - overlap->startMs : 0.0;
}

void TimelinePanelState::beginTransitionDurationDrag(const std::string& transitionId) {
    // An id that is not on the timeline leaves the duration at 0; finishing then finds no
    // transition to update.
    double durationMs = 0.0;
    for (const auto& transition : *project_.timeline()->transitions) {
        if (transition->transitionId == transitionId) durationMs = static_cast<double>(transition->durationMs);
    }
    transitionDurationDragId_ = transitionId;
    transitionDurationDragOriginMs_ = durationMs;
    transitionDurationDragMs_ = durationMs;
    requestRebuild();
}

void TimelinePanelState::updateTransitionDurationDrag(std::optional<double> pointerMs, double cutMs) {
    if (!transitionDurationDragId_ || !pointerMs || !allFinite({*pointerMs, cutMs})) return;
    // The distance from the cut counts as half the duration. A pointer 400 ms from the cut gives
    // 800 ms, and one 30 ms away gives 60, raised to 100.
    transitionDurationDragMs_ =
        std::clamp(2.0 * std::abs(*pointerMs - cutMs), kTransitionDragMinimumMs, kTransitionDragMaximumMs);
    requestRebuild();
}

void TimelinePanelState::updateFadeDurationDrag(double dx, double pxPerMs, bool fadeOut) {
    if (!transitionDurationDragId_ || !allFinite({dx, pxPerMs}) || pxPerMs <= 0.0) return;
    // A fade out grows when dragged to the left, so its travel is negated. At 0.1 px per ms, -20
    // px adds 200 ms.
    const double delta = (fadeOut ? -dx : dx) / pxPerMs;
    // The step is added to the value already clamped. Travel beyond a limit is thus not stored up,
    // and turning back takes effect at once.
    transitionDurationDragMs_ = std::clamp(transitionDurationDragMs_.value_or(transitionDurationDragOriginMs_) + delta,
                                           kTransitionDragMinimumMs, kTransitionDragMaximumMs);
    requestRebuild();
}

void TimelinePanelState::finishTransitionDurationDrag() {
    // Taking the values out ends the drag before the project is changed, so
    // effectiveTransitionDurationMs no longer returns the dragged value.
    const std::optional<std::string> id = std::exchange(transitionDurationDragId_, std::nullopt);
    const std::optional<double> draggedMs = std::exchange(transitionDurationDragMs_, std::nullopt);
    requestRebuild();
    if (!id || !draggedMs) return;
    for (const auto& transition : *project_.timeline()->transitions) {
        if (transition->transitionId != *id) continue;
        if (std::abs(*draggedMs - static_cast<double>(transition->durationMs)) >= kTransitionDurationUnchangedMs) {
            // Stored as whole milliseconds, so 1200.6 becomes 1201.
            project_.updateTransition(*id, {.durationMs = std::round(*draggedMs)});
        }
        return;
    }
}

void TimelinePanelState::cancelTransitionDurationDrag() {
    transitionDurationDragId_.reset();
    transitionDurationDragMs_.reset();
    requestRebuild();
}

void TimelinePanelState::beginTransitionRemoveDrag(const std::string& transitionId) {
    transitionRemoveDragId_ = transitionId;
    transitionRemoveDragDy_ = 0.0;
    requestRebuild();
}

void TimelinePanelState::updateTransitionRemoveDrag(double dy) {
    if (!transitionRemoveDragId_ || !std::isfinite(dy)) return;
    // The sum keeps its sign, so pulling the badge back towards its place undoes the pull.
    transitionRemoveDragDy_ += dy;
    requestRebuild();
}

void TimelinePanelState::finishTransitionRemoveDrag() {
    const std::optional<std::string> id = std::exchange(transitionRemoveDragId_, std::nullopt);
    const double pull = std::abs(std::exchange(transitionRemoveDragDy_, 0.0));
    requestRebuild();
    // A pull of exactly 26 px keeps the transition.
    if (id && pull > kTransitionRemovePullPx) project_.removeTransition(*id);
}

void TimelinePanelState::cancelTransitionRemoveDrag() {
    transitionRemoveDragId_.reset();
    transitionRemoveDragDy_ = 0.0;
    requestRebuild();
}

void TimelinePanelState::tapTransition(const std::string& transitionId) {
    project_.selectTransition(transitionId);
    if (studio_) studio_->openTransitionPanel();
    // The panel's keys (deleting the selection) reach it from now on.
    emit focusRequested();
}

void TimelinePanelState::addTransitionAtCut(const EligibleCut& cut, TimelineTransitionKind kind) {
    if (!mounted_ || !cut.outgoing || !cut.incoming) return;
    std::optional<std::string> id;
    {
        // The new transition and its selection reach the listeners as one change: the studio on
        // a large edit is rebuilt once for them, not once for each.
        const ProjectState::ChangeBatch batch(project_);
        id = project_.addTransition(cut.incoming->clipId, cut.outgoing->clipId, kind);
        if (id) project_.selectTransition(*id);
    }
    // No id means the project did not add the transition, and the user is told so.
    if (!id) {
        showTransitionTooShort();
        return;
    }
    // Opens the panel and asks for focus, which the batch above leaves out.
    tapTransition(*id);
}

void TimelinePanelState::showTransitionTooShort() {
    if (mounted_) emit transitionTooShortRequested();
}

void TimelinePanelState::updateTransitionDropCut(double timeMs, double pxPerMs) {
    const std::optional<EligibleCut> candidate =
        nearestEligibleCut(eligibleCuts(*project_.timeline()), timeMs, pxPerMs);
    // Two empty results also count as the same. Without this test each pointer step near one cut
    // would ask for a rebuild.
    const bool same = candidate && transitionDropCut_ ? candidate->sameClipsAs(*transitionDropCut_)
                                                      : !candidate && !transitionDropCut_;
    if (same) return;
    transitionDropCut_ = candidate;
    requestRebuild();
}

void TimelinePanelState::clearTransitionDropCut() {
    if (!transitionDropCut_) return;
    transitionDropCut_.reset();
    requestRebuild();
}

void TimelinePanelState::dropTransition(TimelineTransitionKind kind, double timeMs, double pxPerMs) {
    // A drop with no cut remembered looks one up at its own position.
    if (!transitionDropCut_) updateTransitionDropCut(timeMs, pxPerMs);
    const std::optional<EligibleCut> cut = std::exchange(transitionDropCut_, std::nullopt);
    if (!cut) return;
    requestRebuild();
    addTransitionAtCut(*cut, kind);
}

void TimelinePanelState::dropOverlay(const OverlayTimelineDragPayload& payload, int64_t trackIndex, double timeMs,
                                     double pxPerMs) {
    if (!allFinite({timeMs, pxPerMs})) return;
    const SnapResult start = snapTimeMs(project_, std::string(), timeMs, pxPerMs);
    OverlayClipAddition options;
    options.offset = payload.offsetHint;
    options.size = payload.sizeHint;
    // Hints carried by the drag take precedence; the studio's state fills in only what they leave
    // open.
    if (studio_) {
        const OverlayUiState ui = studio_->overlayState(payload.overlayId);
        if (!options.offset) options.offset = OverlayOffset{ui.offset.x(), ui.offset.y()};
        if (!options.size) options.size = OverlaySize{ui.size.width(), ui.size.height()};
    }
    const OverlayClip::Ptr clip =
        project_.addOverlayClip(payload.overlayId, payload.textData, trackIndex, start.ms, options);
    // If no clip was added, the selection and the open panel stay as they were.
    if (!clip) return;
    project_.selectOverlayClip(clip->clipId);
    if (studio_) studio_->openOverlayPanel();
}

}  // namespace orvelle
