/*
 * Trims and moves video clips, and computes how the tracks look meanwhile. A press keeps the clip
 * as it was, updates compute pending values from that copy and the total travel, and finishing
 * hands them to the project. Trims open their edit transaction at the press, moves only on
 * release. An edit made during playback is held back, and a repeating timer completes it once
 * playback has stopped. Rebuild requests and ghost offsets are gathered and delivered once after
 * the frame.
 */
#include <QFuture>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "core/all_finite.h"
#include "core/timer_delay.h"
#include "state/model/project_state.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/timeline_normalization.h"
#include "timeline/model/video_clip_edits.h"
#include "timeline_panel/model/timeline_hit_rules.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"

namespace orvelle {

namespace {
// A press becomes a move after this much travel.
constexpr double kVideoMoveArmingPx = 5.0;
// Ghost moves below this are not worth a frame.
constexpr double kGhostOffsetStepPx = 0.25;
// Starts or source times closer than this are the same.
constexpr double kVideoEditUnchangedMs = 0.5;
// How often a trim committed during playback checks whether playback has stopped.
constexpr int kDeferredEditRetryMs = 700;

double videoClipEndMs(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

int64_t highestVideoTrack(const Timeline& timeline) {
    int64_t highest = 0;
    for (const auto& clip : *timeline.videoClips) highest = std::max(highest, clip->trackIndex);
    return highest;
}
}  // namespace

// Finds the keyframe closest to the pointer, within 12 px and in pixels from the clip's left edge.
// With the source starting at 2000 ms and 0.1 px per ms, a keyframe at 5000 lies at 300 px, so a
// pointer at 310 reaches it. Of two equally near, the later in the list wins.
ReframeKeyframe::Ptr reframeKeyframeNearPointer(const VideoClip& clip, double pxPerMs, double localX) {
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (!(pxPerMs > 0.0) || !std::isfinite(localX)) return nullptr;
    constexpr double kKeyframeReachPx = 12.0;
    ReframeKeyframe::Ptr nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    const ReframeKeyframeList keyframes = reframeKeyframesForClip(clip);
    for (const auto& keyframe : *keyframes) {
        const double distance = std::abs((keyframe->sourceTimeMs - clip.sourceInMs) * pxPerMs - localX);
        if (distance <= kKeyframeReachPx && distance <= nearestDistance) {
            nearest = keyframe;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Gives the clip with the pending edit applied, for display. A clip being moved is returned
// unchanged, because its target is shown by the drag ghost.
VideoClip::Ptr TimelinePanelState::previewClipFor(const VideoClip::Ptr& clip) const {
    if (!clip) return clip;
    if (videoDragPreview_ && videoDragPreview_->clip && videoDragPreview_->clip->clipId == clip->clipId) return clip;
    if (pendingClipId_ != clip->clipId) return clip;
    return clip->copyWith({.timelineStartMs = pendingStartMs_,
                           .sourceInMs = pendingSourceInMs_,
                           .sourceOutMs = pendingSourceOutMs_,
                           .trackIndex = pendingTrackIndex_});
}

// Outside a start trim that lengthens a main-track clip, clips are laid out at their own, possibly
// pending, times. In that one case the positions come from the clip list kept at the press.
std::vector<VideoClipVisualLayout> TimelinePanelState::videoClipVisualLayouts(const VideoClipList& clips) const {
    std::vector<VideoClipVisualLayout> layouts;
    layouts.reserve(clips->size());
    const auto plain = [&] {
        for (const auto& clip : *clips) {
            VideoClip::Ptr shown = previewClipFor(clip);
            layouts.push_back({shown, shown->timelineStartMs, shown->durationMs()});
        }
        return layouts;
    };
    if (!dragClipBefore_ || !dragVideoClipsBefore_ || dragClipBefore_->trackIndex > 0) return plain();

    // The pending copy is used while the trim is under way; otherwise the project's current clip
    // is compared with the one at the press.
    const VideoClip::Ptr live = pendingClipId_ == dragClipBefore_->clipId
                                    ? previewClipFor(dragClipBefore_)
                                    : project_.videoClipById(dragClipBefore_->clipId);
    if (!live || !(live->sourceInMs < dragClipBefore_->sourceInMs)) return plain();

    // A start trim lengthening a main-track clip: the clip and everything before it slide left
    // by the extension, the rest of the track stays.
    const double extensionMs = dragClipBefore_->sourceInMs - live->sourceInMs;
    std::map<std::string, VideoClip::Ptr> before;
    for (const auto& clip : **dragVideoClipsBefore_) before.emplace(clip->clipId, clip);
    const double trimmedStart = dragClipBefore_->timelineStartMs;
    const double trimmedEnd = videoClipEndMs(*dragClipBefore_);
    for (const auto& clip : *clips) {
        if (clip->clipId == dragClipBefore_->clipId) {
            layouts.push_back({live, trimmedStart - extensionMs, live->durationMs()});
            continue;
        }
        const auto found = before.find(clip->clipId);
        if (found != before.end() && videoClipEndMs(*found->second) <= trimmedStart) {
            layouts.push_back({clip, found->second->timelineStartMs - extensionMs, found->second->durationMs()});
        } else if (found != before.end() && found->second->timelineStartMs >= trimmedEnd) {
            layouts.push_back({clip, found->second->timelineStartMs, found->second->durationMs()});
        } else {
            // A clip added since the press, or one overlapping the trimmed clip's old span, is
            // shown where it is now.
            layouts.push_back({clip, clip->timelineStartMs, clip->durationMs()});
        }
    }
    return layouts;
}

void TimelinePanelState::requestRebuild() {
    // Counts each request, also those that join a rebuild already scheduled.
    ++rebuildRequests_;
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    afterThisFrame()(this, [self = QPointer(this)] {
        if (!self) return;
        // Cleared before the signal, so a request made by a listener schedules another rebuild and
        // is not swallowed.
        self->rebuildScheduled_ = false;
        if (self->mounted_) emit self->rebuildRequested();
    });
}

// Values passed as empty keep what an earlier update set, but the push flag is replaced by each
// call.
void TimelinePanelState::setPendingVideoClipEdit(const std::string& clipId, std::optional<double> timelineStartMs,
                                                 std::optional<double> sourceInMs, std::optional<double> sourceOutMs,
                                                 bool pushFollowingClipsRight) {
    pendingClipId_ = clipId;
    if (timelineStartMs) pendingStartMs_ = timelineStartMs;
    if (sourceInMs) pendingSourceInMs_ = sourceInMs;
    if (sourceOutMs) pendingSourceOutMs_ = sourceOutMs;
    pushFollowingClipsRight_ = pushFollowingClipsRight;
    requestRebuild();
}

VideoClip::Ptr TimelinePanelState::currentDragBase() const {
    return dragClipBefore_;
}

void TimelinePanelState::beginVideoClipTrim(const VideoClip::Ptr& clip) {
    if (!clip) return;
    project_.beginEditTransaction();
    project_.selectVideoClip(clip->clipId);
    clearHover();
    // Clip and list are kept as they are at the press. Updates work from them and the total
    // travel, so rounding and snapping do not add up from step to step.
    dragClipBefore_ = clip;
    dragVideoClipsBefore_ = project_.timeline()->videoClips;
    dragStartMs_ = clip->timelineStartMs;
    dragEndMs_ = videoClipEndMs(*clip);
    dragDx_ = 0.0;
}

void TimelinePanelState::updateVideoClipTrimEnd(double dx, double pxPerMs) {
    const VideoClip::Ptr base = currentDragBase();
    if (!base || !dragStartMs_ || !dragEndMs_ || !allFinite({dx, pxPerMs}) || pxPerMs <= 0.0) return;
    dragDx_ += dx;
    const MediaAsset::Ptr asset = project_.assetById(base->assetId);
    // Without its asset the clip cannot be lengthened past its present source end.
    const double maxSourceOut = asset ? asset->durationMs : base->sourceOutMs;
    // The end can go as far as the source lasts. A clip at 1000 ms whose source starts at 500, in
    // an asset of 8000, can end at 8500 at most.
    double maxEnd = base->timelineStartMs + maxSourceOut - base->sourceInMs;
    const double baseEnd = videoClipEndMs(*base);
    for (const auto& other : *project_.timeline()->videoClips) {
        if (other->clipId == base->clipId || other->trackIndex != base->trackIndex) continue;
        // The next clip on the same track also limits the end, so lengthening does not run into
        // it.
        if (other->timelineStartMs >= baseEnd) maxEnd = std::min(maxEnd, other->timelineStartMs);
    }
    const double minEnd = *dragStartMs_ + kMinimumVideoClipMs;
    // The clamp needs its bounds in order; when there is no room for the minimum length, the
    // update is dropped.
    if (!allFinite({minEnd, maxEnd}) || minEnd > maxEnd) return;
    const double candidate = std::clamp(*dragEndMs_ + dragDx_ / pxPerMs, minEnd, maxEnd);
    const SnapResult snap = snapTimeMs(project_, base->clipId, candidate, pxPerMs, *dragEndMs_);
    const double snapped = std::clamp(snap.ms, minEnd, maxEnd);
    setSnapGuide(snap.anchorMs);
    // The source end moves by as much as the clip's end. Its upper bound is raised to the minimum
    // length if the asset ends before that, which keeps this clamp's bounds in order.
    const double sourceOut = std::clamp(base->sourceOutMs + (snapped - baseEnd), base->sourceInMs + kMinimumVideoClipMs,
                                        std::max(base->sourceInMs + kMinimumVideoClipMs, maxSourceOut));
    setPendingVideoClipEdit(base->clipId, std::nullopt, std::nullopt, sourceOut);
}

void TimelinePanelState::updateVideoClipTrimStart(double dx, double pxPerMs) {
    const VideoClip::Ptr base = currentDragBase();
    if (!base || !dragStartMs_ || !dragEndMs_ || !allFinite({dx, pxPerMs}) || pxPerMs <= 0.0) return;
    dragDx_ += dx;
    // The source has no material before 0, which sets the earliest start. A clip at 4000 ms with
    // its source starting at 1500 can be pulled back to 2500.
    const double earliest = base->timelineStartMs - base->sourceInMs;
    const double latest = *dragEndMs_ - kMinimumVideoClipMs;
    if (!allFinite({earliest, latest}) || earliest > latest) return;
    const double candidate = std::clamp(*dragStartMs_ + dragDx_ / pxPerMs, earliest, latest);
    const SnapResult snap = snapTimeMs(project_, base->clipId, candidate, pxPerMs, *dragStartMs_);
    const double snapped = std::clamp(snap.ms, earliest, latest);
    setSnapGuide(snap.anchorMs);
    // Turns the new start back into a source time. In the same example, a start of 3000 ms gives a
    // source start of 500.
    const double sourceIn = std::clamp(snapped - base->timelineStartMs + base->sourceInMs, 0.0,
                                       std::max(0.0, base->sourceOutMs - kMinimumVideoClipMs));
    // Finds where the nearest clip to the left ends; with none, the start is limited to 0.
    double previousEnd = 0.0;
    for (const auto& other : *project_.timeline()->videoClips) {
        if (other->clipId == base->clipId || other->trackIndex != base->trackIndex) continue;
        const double end = videoClipEndMs(*other);
        if (end <= base->timelineStartMs) previousEnd = std::max(previousEnd, end);
    }
    // The clip cannot be pulled over its left neighbour; it grows to the right instead.
    const double start = std::max(previousEnd, base->timelineStartMs + (sourceIn - base->sourceInMs));
    // With a left neighbour ending at 3500 in that example, the start stays at 3500 while the
    // source still starts at 500. The clip then ends 500 ms later, so following clips are marked
    // to be pushed. Shortening the clip pushes nothing.
    setPendingVideoClipEdit(base->clipId, start, sourceIn, std::nullopt, sourceIn < base->sourceInMs);
}

void TimelinePanelState::finishVideoClipTrimEnd() {
    finishVideoClipTrim(true);
}

void TimelinePanelState::finishVideoClipTrimStart() {
    finishVideoClipTrim(false);
}

void TimelinePanelState::finishVideoClipTrim(bool endHandle) {
    const VideoClip::Ptr before = dragClipBefore_;
    // A start trim is judged by its source time, because the start on the timeline may be held in
    // place by the left neighbour although the clip has grown.
    const bool changed =
        before && (endHandle ? pendingSourceOutMs_ &&
                                   std::abs(*pendingSourceOutMs_ - before->sourceOutMs) >= kVideoEditUnchangedMs
                             : pendingStartMs_ && pendingSourceInMs_ &&
                                   std::abs(*pendingSourceInMs_ - before->sourceInMs) >= kVideoEditUnchangedMs);
    if (!changed) {
        project_.discardEditTransaction();
        clearDragState();
        requestRebuild();
        return;
    }
    // Read once, so the options of the commit and the choice to defer the edit agree.
    const bool playing = project_.playing();
    const TrimCommitOptions options{.notify = !playing, .persistentEdit = !playing, .reloadPlayback = !playing};
    // The commit and the end of its transaction reach the listeners as one change: the timeline
    // of a large edit is laid out once for it, not once for each.
    {
        const ProjectState::ChangeBatch batch(project_);
        if (endHandle) {
            // The preview call carries the new time, and the commit receives only the clip as it
            // was before, so the preview has to come first.
            project_.previewVideoClipTrimEnd(before->clipId, *pendingSourceOutMs_);
            project_.commitVideoClipTrimEnd(before->clipId, *before, options);
        } else {
            project_.previewVideoClipTrimStart(before->clipId,
                                               pushFollowingClipsRight_ ? FollowingClips::push : FollowingClips::stay,
                                               *pendingSourceInMs_, *pendingStartMs_);
            project_.commitVideoClipTrimStart(before->clipId, *before, options);
        }
        project_.endEditTransaction({.assumeChanged = true, .notify = !playing, .persistentEdit = !playing});
    }
    if (playing) {
        project_.holdDeferredEdit();
        scheduleDeferredEditFlush();
    }
    clearDragState();
    requestRebuild();
}

void TimelinePanelState::scheduleDeferredEditFlush() {
    // A newer call, or the removal of an overlay clip, changes the number, and the older callback
    // then does nothing. So a single chain of checks stays active.
    const uint64_t generation = ++deferredEditGeneration_;
    QFuture<void> pause =
        services_.delay ? services_.delay(kDeferredEditRetryMs) : timerDelay(this, kDeferredEditRetryMs);
    pause.then(this, [self = QPointer(this), generation] {
        if (!self || self->deferredEditGeneration_ != generation || !self->mounted_) return;
        // Still playing, so the edit is left held and checked again after the same delay.
        if (self->project_.playing()) {
            self->scheduleDeferredEditFlush();
            return;
        }
        self->project_.completeDeferredEdit();
        // Overlay clips kept showing their committed times until now.
        self->clearOverlayPreviewHoldersAfterFrame();
    });
}

// Unlike a trim, a move stops playback at the press. It opens no transaction yet, since the press
// may turn out to be a plain click.
void TimelinePanelState::beginVideoClipMove(const VideoClip::Ptr& clip, const TimelineLayout& layout) {
    if (!clip) return;
    project_.setPlaying(false);
    project_.requestPausePlayback();
    cancelPendingPreviewSeek();
    lastPreviewSeekAtUs_.reset();
    project_.setPreviewPlayheadMs(std::nullopt);
    clearHover();
    setSnapGuide(std::nullopt);
    dragClipBefore_ = clip;
    dragVideoClipsBefore_ = project_.timeline()->videoClips;
    // The row geometry is taken at the press, so pointer heights are read against the same overlay
    // and GPS rows for the whole move.
    moveOverlayRowCount_ = overlayTimelineRows(project_.timeline()->overlayClips).size();
    moveGpsRowShown_ = !project_.timeline()->gpsStagingClips->empty();
    moveVisibleVideoTracks_ = layout.visibleVideoTracks();
    dragDx_ = 0.0;
    moveArmed_ = false;
    movePanOffset_ = QPointF();
}

void TimelinePanelState::updateVideoClipMove(double dx, double dy, double stackY, double pxPerMs) {
    const VideoClip::Ptr base = currentDragBase();
    if (!base || !allFinite({dx, dy, pxPerMs}) || pxPerMs <= 0.0) return;
    movePanOffset_ += QPointF(dx, dy);
    if (!moveArmed_) {
        // Travel is measured in a straight line from the press. Offsets of 3 and 3 px make about
        // 4.2 and do not start a move, while 4 and 3 make 5 and do.
        if (std::hypot(movePanOffset_.x(), movePanOffset_.y()) < kVideoMoveArmingPx) return;
        moveArmed_ = true;
        // The current step is left out because it is added just below. After two steps of 3 px
        // this is 3, and the sum becomes 6, the full travel.
        dragDx_ = movePanOffset_.x() - dx;
        // Places the ghost on the clip itself without waiting for a frame, and sets the pending
        // track that the target is compared with below.
        setVideoMoveTarget(base, base->timelineStartMs, base->trackIndex, pxPerMs, true);
    }
    dragDx_ += dx;
    const Timeline& timeline = *project_.timeline();
    int64_t target =
        videoTrackIndexAtStackY(timeline, moveOverlayRowCount_, moveGpsRowShown_, moveVisibleVideoTracks_, stackY);
    // The last clip of the main track cannot leave it.
    if (base->trackIndex == 0 && target > 0 && videoClipsOnTrack(timeline, 0).size() <= 1) target = 0;
    const bool targetChanged = target != pendingTrackIndex_;
    // The rows for display depend on the target track, so they are worked out again when it
    // changes, for reading the next pointer height.
    if (targetChanged) moveVisibleVideoTracks_ = videoTrackIndicesForDisplay(timeline, target);
    const double start = std::max(0.0, base->timelineStartMs + dragDx_ / pxPerMs);
    setVideoMoveTarget(base, start, target, pxPerMs);
    if (targetChanged) requestRebuild();
}

// A press that never armed is a click and selects the clip. An armed move is applied only if its
// start or track differs from the clip at the press.
void TimelinePanelState::finishVideoClipMove() {
    const VideoClip::Ptr before = dragClipBefore_;
    if (!moveArmed_) {
        if (before) project_.selectVideoClip(before->clipId);
        clearDragState();
        requestRebuild();
        return;
    }
    const bool unchanged = !before || !pendingStartMs_ || !pendingTrackIndex_ ||
                           (std::abs(*pendingStartMs_ - before->timelineStartMs) < kVideoEditUnchangedMs &&
                            *pendingTrackIndex_ == before->trackIndex);
    if (!unchanged) {
        const std::string id = pendingClipId_.value_or(before->clipId);
        // The transaction spans just the move itself, so a cancelled move has none to discard.
        project_.beginEditTransaction();
        if (project_.moveVideoClip(id, *pendingTrackIndex_, *pendingStartMs_)) {
            project_.selectVideoClip(id);
            project_.endEditTransaction({.assumeChanged = true});
        } else {
            // The project refused the move, so the transaction is dropped and no selection is
            // made.
            project_.discardEditTransaction();
        }
    }
    clearDragState();
    requestRebuild();
}

void TimelinePanelState::cancelVideoClipGesture() {
    clearDragState();
    requestRebuild();
}

void TimelinePanelState::setVideoMoveTarget(const VideoClip::Ptr& clip, double startMs, int64_t trackIndex,
                                            double pxPerMs, bool immediateOffset) {
    if (!clip) return;
    pendingClipId_ = clip->clipId;
    pendingStartMs_ = startMs;
    // A move changes no source times, so values left from a trim must not reach the previewed
    // clip.
    pendingSourceInMs_.reset();
    pendingSourceOutMs_.reset();
    pendingTrackIndex_ = trackIndex;
    pushFollowingClipsRight_ = false;

    // The x offset includes the header left of the timeline. The row's top depends on the pending
    // track, which therefore has to be set above.
    const QPointF offset(startMs * pxPerMs + kTimelineHeaderWidthPx,
                         videoDragRowTopY(moveOverlayRowCount_, trackIndex, moveGpsRowShown_));
    if (immediateOffset) {
        // An offset still waiting for the frame would otherwise replace this newer one.
        pendingGhostOffset_.reset();
        setVideoDragGhostOffset(offset);
    } else if (!videoDragGhostOffset_ || std::abs(videoDragGhostOffset_->x() - offset.x()) >= kGhostOffsetStepPx ||
               std::abs(videoDragGhostOffset_->y() - offset.y()) >= kGhostOffsetStepPx) {
        // Applied once after this frame, with the newest offset of the frame.
        pendingGhostOffset_ = offset;
        if (!ghostOffsetScheduled_) {
            ghostOffsetScheduled_ = true;
            afterThisFrame()(this, [self = QPointer(this)] {
                if (!self) return;
                self->ghostOffsetScheduled_ = false;
                if (!self->mounted_ || !self->pendingGhostOffset_) return;
                self->setVideoDragGhostOffset(std::exchange(self->pendingGhostOffset_, std::nullopt));
            });
        }
    }

    // The label is built from the pending track set above. Signals follow only when clip, track or
    // label change, not for each sideways step.
    const QString label = videoMoveOutcomeLabel();
    if (videoDragPreview_ && videoDragPreview_->clip && videoDragPreview_->clip->clipId == clip->clipId &&
        videoDragPreview_->trackIndex == trackIndex && videoDragPreview_->label == label) {
        return;
    }
    videoDragPreview_ = VideoDragPreview{clip, trackIndex, label};
    emit videoDragPreviewChanged();
}

void TimelinePanelState::setVideoDragGhostOffset(std::optional<QPointF> offset) {
    if (offset == videoDragGhostOffset_) return;
    videoDragGhostOffset_ = offset;
    emit videoDragGhostOffsetChanged();
}

// Tracks count from 0 and labels from 1. With track 1 the highest in use, target 2 reads "Create
// V3" and target 1 "Move to V2"; track 0 is the main one.
QString TimelinePanelState::videoMoveOutcomeLabel() const {
    const int64_t target = pendingTrackIndex_.value_or(0);
    const int64_t highest = highestVideoTrack(*project_.timeline());
    if (dragClipBefore_ && target > highest && target != dragClipBefore_->trackIndex) {
        return QStringLiteral("Create V%1").arg(target + 1);
    }
    if (target > 0) return QStringLiteral("Move to V%1").arg(target + 1);
    return QStringLiteral("Move to V1 Main");
}

double TimelinePanelState::videoDragRowTopY(std::size_t overlayRowCount, int64_t targetTrack, bool gpsRowShown) const {
    const Timeline& timeline = *project_.timeline();
    const std::vector<int64_t> visible = videoTrackIndicesForDisplay(timeline, pendingTrackIndex_);
    const bool shown = std::find(visible.begin(), visible.end(), targetTrack) != visible.end();
    // A track above those in use that has no row yet is placed at the top of the video rows.
    if (!shown && targetTrack > highestVideoTrack(timeline)) return videoRowsTopY(overlayRowCount, gpsRowShown);
    return videoRowTop(overlayRowCount, gpsRowShown, visible, targetTrack);
}

// Returns the fields of trims and moves to their idle state. Signals go out only for a ghost or
// preview that was actually set.
void TimelinePanelState::clearVideoDragFields() {
    gpsDragClipBefore_.reset();
    dragClipBefore_.reset();
    dragVideoClipsBefore_.reset();
    pendingClipId_.reset();
    pendingStartMs_.reset();
    pendingSourceInMs_.reset();
    pendingSourceOutMs_.reset();
    pendingTrackIndex_.reset();
    pushFollowingClipsRight_ = false;
    moveArmed_ = false;
    movePanOffset_ = QPointF();
    moveOverlayRowCount_ = 0;
    moveGpsRowShown_ = false;
    moveVisibleVideoTracks_.clear();
    // Emptied as well, so a callback still waiting for the frame finds no offset and does not
    // bring the ghost back.
    pendingGhostOffset_.reset();
    setVideoDragGhostOffset(std::nullopt);
    if (videoDragPreview_) {
        videoDragPreview_.reset();
        emit videoDragPreviewChanged();
    }
}

}  // namespace orvelle
