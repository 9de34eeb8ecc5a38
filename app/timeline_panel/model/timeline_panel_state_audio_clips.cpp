#include <algorithm>
#include <cmath>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/timeline_hit_rules.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"

namespace orvelle {

namespace {
// The shortest an audio clip may be trimmed to.
constexpr double kAudioTrimMinimumMs = 50.0;

bool audioInputsUsable(double dx, double pxPerMs) {
    return std::isfinite(dx) && std::isfinite(pxPerMs) && pxPerMs > 0.0;
}
}  // namespace

void TimelinePanelState::seedAudioDrag(const AudioClip::Ptr& clip) {
    audioDragOrigin_ = clip;
    dragStartMs_ = clip->timelineStartMs;
    dragEndMs_ = clip->timelineStartMs + clip->durationMs;
    dragDx_ = 0.0;
}

void TimelinePanelState::pressAudioClip(const AudioClip::Ptr& clip) {
    if (!clip) return;
    // The selection is part of the transaction: a press that only selects leaves an undo step.
    project_.beginEditTransaction();
    project_.selectAudioClip(clip->id);
    if (studio_) studio_->openAudioPanel();
    seedAudioDrag(clip);
}

void TimelinePanelState::moveAudioClip(double dx, std::optional<double> stackY, const TimelineLayout& layout) {
    const AudioClip::Ptr origin = audioDragOrigin_;
    const double pxPerMs = layout.pxPerMs();
    if (!origin || !dragStartMs_ || !audioInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    const double wanted = std::max(0.0, *dragStartMs_ + dragDx_ / pxPerMs);
    const SnapResult snap = snapTimeMs(project_, origin->id, wanted, pxPerMs, *dragStartMs_);
    const double start = std::max(0.0, snap.ms);
    setSnapGuide(snap.anchorMs);
    const AudioTrackDropTarget target = audioTrackDropTargetAt(layout, stackY);
    if (target.newTrack) {
        project_.previewAudioClipMove(origin->id, AudioMoveTarget::newTrack, std::nullopt, *dragStartMs_, start);
        return;
    }
    // Off the audio rows the clip keeps the track it is on now and still follows in time.
    const AudioClip::Ptr current = project_.audioClipById(origin->id);
    if (!current) return;
    project_.previewAudioClipMove(origin->id, AudioMoveTarget::existingTrack, target.trackId.value_or(current->trackId),
                                  *dragStartMs_, start);
}

void TimelinePanelState::releaseAudioClip() {
    // A secondary-button release comes here too; without an open transaction it changes nothing.
    // The press's transaction is closed even when the drag state was cleared meanwhile.
    project_.endEditTransaction();
    clearDragState();
}

void TimelinePanelState::beginAudioClipTrim(const AudioClip::Ptr& clip) {
    if (!clip) return;
    project_.beginEditTransaction();
    project_.selectAudioClip(clip->id);
    seedAudioDrag(clip);
}

double TimelinePanelState::audioSourceLengthMs(const AudioClip& origin) const {
    // Without its asset a clip can shorten but never reach past its current source end.
    const AudioAsset::Ptr asset = project_.audioAssetById(origin.assetId);
    return asset ? static_cast<double>(asset->durationMs) : std::round(origin.sourceStartMs + origin.durationMs);
}

void TimelinePanelState::updateAudioClipTrimStart(double dx, double pxPerMs) {
    const AudioClip::Ptr origin = audioDragOrigin_;
    if (!origin || !dragStartMs_ || !dragEndMs_ || !audioInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    const double lower = origin->timelineStartMs - origin->sourceStartMs;
    const double upper = *dragEndMs_ - kAudioTrimMinimumMs;
    if (lower > upper) return;
    const double candidate = std::clamp(*dragStartMs_ + dragDx_ / pxPerMs, lower, upper);
    const SnapResult snap = snapTimeMs(project_, origin->id, candidate, pxPerMs, *dragStartMs_);
    const double start = std::clamp(snap.ms, lower, upper);
    setSnapGuide(snap.anchorMs);
    const double length = audioSourceLengthMs(*origin);
    const double newSource = std::clamp(start - origin->timelineStartMs + origin->sourceStartMs, 0.0,
                                        std::max(0.0, length - kAudioTrimMinimumMs));
    project_.previewAudioClipTrimStart(origin->id, newSource,
                                       origin->timelineStartMs + (newSource - origin->sourceStartMs));
}

void TimelinePanelState::updateAudioClipTrimEnd(double dx, double pxPerMs) {
    const AudioClip::Ptr origin = audioDragOrigin_;
    if (!origin || !dragStartMs_ || !dragEndMs_ || !audioInputsUsable(dx, pxPerMs)) return;
    dragDx_ += dx;
    const double lower = *dragStartMs_ + kAudioTrimMinimumMs;
    const double upper = audioSourceLengthMs(*origin) - origin->sourceStartMs + origin->timelineStartMs;
    if (lower > upper) return;
    const double candidate = std::clamp(*dragEndMs_ + dragDx_ / pxPerMs, lower, upper);
    const SnapResult snap = snapTimeMs(project_, origin->id, candidate, pxPerMs, *dragEndMs_);
    const double end = std::clamp(snap.ms, lower, upper);
    setSnapGuide(snap.anchorMs);
    project_.previewAudioClipTrimEnd(origin->id, origin->sourceStartMs + (end - origin->timelineStartMs));
}

void TimelinePanelState::finishAudioClipTrim(bool endHandle) {
    // Without the origin (the drag state was cleared meanwhile) there is nothing to commit, but the
    // transaction the drag start opened is still closed.
    if (const AudioClip::Ptr origin = audioDragOrigin_) {
        if (endHandle) {
            project_.commitAudioClipTrimEnd(origin->id, *origin);
        } else {
            project_.commitAudioClipTrimStart(origin->id, *origin);
        }
    }
    project_.endEditTransaction();
    clearDragState();
}

}  // namespace orvelle
