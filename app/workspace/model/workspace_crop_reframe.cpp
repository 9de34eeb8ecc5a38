// Editing the framing on the picture: the crop frame with its handles and pan/pinch for a clip in
// crop mode, and the drag, pinch and scroll that turn a 360 clip's view while the reframe panel
// is open. Each gesture is one edit transaction, so one undo step at most.
#include <cmath>

#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline/model/clip_viewport.h"
#include "timeline/model/crop_geometry.h"
#include "workspace/model/reframe_gesture_math.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

// Turns pointer gestures on the picture into framing edits of the clip at the playhead. The crop
// and reframe drags share one shape: the begin call records the start state and opens an edit
// transaction, each update computes a new live value from that start, and the end call writes the
// result and closes or discards the transaction. The live value sits in cropPreview_ or
// viewportOverride_, so the project's stored framing changes only at the end. Scrolling has no
// such phases and makes a whole transaction per call. A crop committed during playback is flushed
// later by runCropFlush.
VideoClip::Ptr VideoWorkspaceState::clipById(const std::string& clipId) const {
    return models_.project ? models_.project->videoClipById(clipId) : nullptr;
}

// Maps the playhead from timeline time to the clip's source time. With sourceInMs 2000, a clip
// starting at 10000 and the playhead at 12500, the result is 4500. Nothing is clamped, so a
// playhead outside the clip gives a time outside its used range.
double VideoWorkspaceState::playheadSourceMs(const VideoClip& clip) const {
    const double playhead = models_.project ? models_.project->playheadMs() : playheadMs_;
    return clip.sourceInMs + playhead - clip.timelineStartMs;
}

std::optional<NormalizedRect> VideoWorkspaceState::framedCropRectAtPlayhead(const VideoClip& clip) const {
    if (!models_.project) {
        return std::nullopt;
    }
    return models_.project->framingAtSourceTime(clip, playheadSourceMs(clip)).cropRect;
}

std::optional<VideoWorkspaceState::CropEditTarget> VideoWorkspaceState::cropEditTarget() const {
    ProjectState* project = models_.project;
    if (disposed_ || !project || !cropEditClipId_) {
        return std::nullopt;
    }
    const ActiveSample sample = project->activeSampleAt(project->playheadMs());
    // The edited clip must also be the one under the playhead; when the playhead moves off it,
    // there is no target even though crop editing is still on.
    if (!sample.clip || sample.clip->clipId != *cropEditClipId_) {
        return std::nullopt;
    }
    const double sourceMs = playheadSourceMs(*sample.clip);
    const ClipFraming framing = project->framingAtSourceTime(*sample.clip, sourceMs);
    if (framing.mode != ClipFrameMode::crop) {
        return std::nullopt;
    }
    // While the composition session plays, there is no crop target, so neither crop gesture can
    // begin.
    if (isPlaying_ && compositionPreview_ && compositionPreview_->session()) {
        return std::nullopt;
    }
    CropEditTarget target{sample.clip, sourceMs, framing, framing.cropRect, std::nullopt};
    // During a handle drag the rect in use stays at the start rect, not the moving preview. This
    // test comes first because a preview for the same clip exists as soon as the drag has moved.
    if (cropHandleDrag_ && cropHandleDrag_->clipId == sample.clip->clipId) {
        target.handleDragStart = cropHandleDrag_->start;
        target.rectInUse = cropHandleDrag_->start;
    } else if (cropPreview_ && cropPreview_->clipId == sample.clip->clipId) {
        target.rectInUse = cropPreview_->rect;
    }
    return target;
}

// Clamps before comparing, so a gesture that keeps pushing against a limit yields the same rect
// and emits no further signal.
void VideoWorkspaceState::setCropPreview(const std::string& clipId, const NormalizedRect& rect) {
    const NormalizedRect clamped = clampNormalizedCropRect(rect);
    if (cropPreview_ && cropPreview_->clipId == clipId && cropPreview_->rect == clamped) {
        return;
    }
    cropPreview_ = CropPreview{clipId, clamped};
    emit cropPreviewChanged();
}

// Ends the transaction that the begin call opened, on each path that has a project: discarded when
// there is no preview for this clip or the rect is unchanged, otherwise ended with the new rect.
// The caller must have cleared its own drag or pinch state already.
void VideoWorkspaceState::commitCropPreview(const std::optional<std::string>& clipId) {
    ProjectState* project = models_.project;
    if (!project) {
        return;
    }
    if (!clipId || !cropPreview_ || cropPreview_->clipId != *clipId) {
        project->discardEditTransaction();
        return;
    }
    const VideoClip::Ptr clip = clipById(*clipId);
    const std::optional<NormalizedRect> current = clip ? framedCropRectAtPlayhead(*clip) : std::nullopt;
    // No clip, no framing, or a rect back where it began: discarding leaves no undo step for a
    // gesture that changed nothing.
    if (!current || *current == cropPreview_->rect) {
        project->discardEditTransaction();
        cropPreview_.reset();
        emit cropPreviewChanged();
        return;
    }
    project->setClipCropRect(*clipId, cropPreview_->rect, {false, false, false});
    if (project->playing()) {
        // Saving now would stall playback; the rect stays shown until the flush.
        project->endEditTransaction({true, false, false});
        // A later commit during playback raises the number, so only the newest flush chain goes
        // on.
        const int generation = ++cropFlushGeneration_;
        delay(kCropFlushDelayMs).then(this, [this, generation, project] { runCropFlush(generation, project); });
        return;
    }
    project->endEditTransaction({true, true, true});
    cropPreview_.reset();
    emit cropPreviewChanged();
}

// Waits for playback to stop by scheduling itself again with the same generation. The project
// pointer is compared as well, so a flush meant for one project does not run after another has
// taken its place.
void VideoWorkspaceState::runCropFlush(int generation, ProjectState* project) {
    if (disposed_ || generation != cropFlushGeneration_ || models_.project != project) {
        return;
    }
    if (project->playing()) {
        delay(kCropFlushDelayMs).then(this, [this, generation, project] { runCropFlush(generation, project); });
        return;
    }
    project->flushDeferredEdit();
    // The preview rect is kept until a frame has passed after the flush, and the generation is
    // checked again because another commit may have come in between.
    afterFrame([this, generation] {
        if (!disposed_ && generation == cropFlushGeneration_) {
            cropPreview_.reset();
            emit cropPreviewChanged();
        }
    });
}

void VideoWorkspaceState::endCropEditing() {
    if (cropEditClipId_) {
        cropEditClipId_.reset();
        rebuild();
    }
}

void VideoWorkspaceState::beginCropHandleDrag(CropResizeHandle) {
    const std::optional<CropEditTarget> target = cropEditTarget();
    if (!target || !models_.project) {
        return;
    }
    // The start is the stored crop at the playhead, not a preview left from an earlier gesture.
    // The third member is the summed pointer offset, which begins at zero.
    cropHandleDrag_ = CropHandleDrag{target->clip->clipId, target->framing.cropRect, {}};
    rebuild();
    models_.project->beginEditTransaction();
}

void VideoWorkspaceState::updateCropHandleDrag(CropResizeHandle handle, QPointF pixelDelta, QSizeF picture) {
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    // Written as !(x > 0.0) so that a NaN size is refused along with zero and negative ones. One
    // non-finite delta would otherwise spoil the running sum for the rest of the drag.
    if (!cropHandleDrag_ || !clip || clip->clipId != cropHandleDrag_->clipId || !(picture.width() > 0.0) ||
        !(picture.height() > 0.0) || !std::isfinite(pixelDelta.x()) || !std::isfinite(pixelDelta.y())) {
        return;
    }
    // Deltas are summed and applied to the start rect each time, not to the last preview. A
    // pointer that overshoots a limit and returns therefore gives the same rect as one that never
    // left.
    cropHandleDrag_->offset += pixelDelta;
    const NormalizedRect& start = cropHandleDrag_->start;
    setCropPreview(cropHandleDrag_->clipId,
                   resizeCropRect(start, handle, start.width / start.height, cropHandleDrag_->offset, picture));
}

void VideoWorkspaceState::endCropHandleDrag() {
    if (!cropHandleDrag_) {
        return;
    }
    // The id is copied because the reset destroys its holder. Clearing the drag before the commit
    // makes a second end call do nothing.
    const std::string clipId = cropHandleDrag_->clipId;
    cropHandleDrag_.reset();
    commitCropPreview(clipId);
    rebuild();
}

void VideoWorkspaceState::beginCropPinch(QPointF focalPoint) {
    const std::optional<CropEditTarget> target = cropEditTarget();
    if (!target || !models_.project) {
        return;
    }
    // The focal point is kept so that updates can measure how far the fingers have moved as a
    // pair.
    cropPinch_ = CropPinch{target->clip->clipId, target->framing.cropRect, focalPoint};
    rebuild();
    models_.project->beginEditTransaction();
}

void VideoWorkspaceState::updateCropPinch(double scale, QPointF focalPoint, QSizeF picture) {
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (!cropPinch_ || !clip || clip->clipId != cropPinch_->clipId || !(picture.width() > 0.0) ||
        !(picture.height() > 0.0) || !std::isfinite(scale)) {
        return;
    }
    // The scale is applied to the start rect, so it must be the total since the pinch began, not
    // the step since the last update. A focal point going from (100, 80) to (130, 70) passes a
    // shift of (30, -10).
    setCropPreview(cropPinch_->clipId,
                   pinchCropRect(cropPinch_->start, scale, focalPoint - cropPinch_->focalPoint, picture));
}

void VideoWorkspaceState::endCropPinch() {
    if (!cropPinch_) {
        return;
    }
    const std::string clipId = cropPinch_->clipId;
    cropPinch_.reset();
    commitCropPreview(clipId);
    rebuild();
}

// True only when the reframe panel is open and the clip at the playhead has a spherical asset that
// the native preview can take.
bool VideoWorkspaceState::reframeLayerShown() const {
    StudioState* studio = models_.studio;
    ProjectState* project = models_.project;
    if (disposed_ || !studio || !project || studio->rightPanelId() != std::optional<std::string>("insta360")) {
        return false;
    }
    const VideoClip::Ptr clip = project->activeSampleAt(project->playheadMs()).clip;
    const MediaAsset::Ptr asset = clip ? project->assetById(clip->assetId) : nullptr;
    return asset && asset->isSpherical() && isNativeSphericalEligible(*asset);
}

void VideoWorkspaceState::beginReframeDrag() {
    ProjectState* project = models_.project;
    const VideoClip::Ptr clip = project ? project->activeSampleAt(project->playheadMs()).clip : nullptr;
    if (disposed_ || !clip) {
        return;
    }
    // Opened before the settings are ensured, so that settings created here belong to the same
    // undo step as the drag.
    project->beginEditTransaction();
    project->setReframeGestureActive(true);
    project->ensureInsta360ClipSettings(clip->clipId);
    // Looked up again because ensuring the settings may have replaced the clip object; the older
    // pointer serves only as a fallback.
    const VideoClip::Ptr current = clipById(clip->clipId);
    reframeDragClipId_ = clip->clipId;
    SphericalViewport viewport;
    // On a keyframe the drag edits that keyframe and keeps its exact time. Elsewhere it starts
    // from the viewport computed for the playhead, and the end of the drag writes to that source
    // time.
    if (const ReframeKeyframe::Ptr keyframe = current ? project->reframeKeyframeAtPlayhead(*current) : nullptr) {
        project->selectReframeKeyframe(clip->clipId, keyframe->sourceTimeMs, KeyframeSeek::stay);
        reframeDragSourceTimeMs_ = keyframe->sourceTimeMs;
        viewport = keyframe->viewport;
    } else {
        reframeDragSourceTimeMs_ = playheadSourceMs(*clip);
        viewport = clipViewportAtSourceMs(current ? *current : *clip, *reframeDragSourceTimeMs_);
    }
    reframeDragStartViewport_ = viewport;
    viewportOverride_ = viewport;
}

// Offset and scale are totals since the drag began, because each call starts from the stored start
// viewport. The new view then goes to the first preview that can show it: the composition session,
// the native texture already on this clip, or a native preview opened now. Failing these, a
// rebuild is all that happens.
void VideoWorkspaceState::updateReframeDrag(QPointF offset, double scale, bool rollMode) {
    if (disposed_ || !reframeDragStartViewport_ || !reframeDragClipId_) {
        return;
    }
    const std::optional<SphericalViewport> next =
        draggedReframeViewport(*reframeDragStartViewport_, offset, scale, rollMode);
    if (!next) {
        return;
    }
    viewportOverride_ = next;
    const std::string& clipId = *reframeDragClipId_;
    if (compositionPreview_ && compositionPreview_->session()) {
        // A failed override is swallowed: viewportOverride_ already holds the view, and the next
        // update sends a new one.
        compositionPreview_->setViewportOverride(clipId, *next).onFailed(this, [] {});
        rebuild();
        return;
    }
    const VideoClip::Ptr clip = clipById(clipId);
    const MediaAsset::Ptr asset = clip && models_.project ? models_.project->assetById(clip->assetId) : nullptr;
    // Asset and clip must both match, since two clips can use the same asset with different
    // viewports.
    if (nativeSphericalTextureId_ && clip && nativeSphericalAssetId_ == std::optional(clip->assetId) &&
        nativeSphericalClipId_ == std::optional(clipId)) {
        applyNativeViewport(*next);
        return;
    }
    if (asset && canUseNativeSphericalPreview(*asset)) {
        // The argument of value_or is evaluated even when the drag time is set, so clip must not
        // be null here; a found asset guarantees that.
        openNativeSphericalPreview(asset, *next, reframeDragSourceTimeMs_.value_or(playheadSourceMs(*clip)), clip);
        return;
    }
    rebuild();
}

void VideoWorkspaceState::endReframeDrag() {
    ProjectState* project = models_.project;
    if (disposed_ || !project) {
        return;
    }
    if (viewportOverride_ && reframeDragClipId_) {
        const std::string clipId = *reframeDragClipId_;
        // Stored at the time recorded when the drag began, so a playhead that moved meanwhile does
        // not shift the keyframe.
        project->upsertReframeViewport(clipId, *viewportOverride_, reframeDragSourceTimeMs_);
        if (compositionPreview_ && compositionPreview_->session()) {
            // The temporary override is removed only after the project holds the viewport, so the
            // preview has a stored value to fall back on.
            compositionPreview_->setViewportOverride(clipId, std::nullopt).onFailed(this, [] {});
        }
        if (nativeSphericalTextureId_ && nativeSphericalClipId_ == std::optional(clipId)) {
            applyNativeViewport(*viewportOverride_, true);
            if (reframeDragSourceTimeMs_) {
                nativeSphericalSeekNeeded_ = true;
            }
        }
    }
    // Read before the resets below, which would make it false in every case.
    const bool wasRunning = reframeDragClipId_.has_value() || viewportOverride_.has_value();
    reframeDragClipId_.reset();
    reframeDragStartViewport_.reset();
    viewportOverride_.reset();
    reframeDragSourceTimeMs_.reset();
    project->setReframeGestureActive(false);
    // An open transaction is closed even if no drag state is left, so that it cannot take in later
    // edits.
    if (wasRunning || project->isEditTransactionOpen()) {
        project->endEditTransaction();
    }
    rebuild();
}

void VideoWorkspaceState::scrollReframeFov(double delta) {
    ProjectState* project = models_.project;
    const VideoClip::Ptr clip = project ? project->activeSampleAt(project->playheadMs()).clip : nullptr;
    if (disposed_ || !clip || !std::isfinite(delta)) {
        return;
    }
    const ReframeKeyframe::Ptr keyframe = project->reframeKeyframeAtPlayhead(*clip);
    // The live drag view comes first, then the keyframe at the playhead, then the viewport
    // computed for that time, so scrolling continues from what is shown.
    const SphericalViewport base = viewportOverride_ ? *viewportOverride_
                                   : keyframe        ? keyframe->viewport
                                                     : clipViewportAtSourceMs(*clip, playheadSourceMs(*clip));
    const std::optional<SphericalViewport> next = scrolledReframeViewport(base, delta);
    if (!next) {
        return;
    }
    if (nativeSphericalTextureId_ && nativeSphericalClipId_ == std::optional(clip->clipId)) {
        applyNativeViewport(*next);
    }
    project->beginEditTransaction();
    project->ensureInsta360ClipSettings(clip->clipId);
    // On a keyframe its own time is reused, so scrolling changes that keyframe instead of adding
    // one a few milliseconds away.
    project->upsertReframeViewport(clip->clipId, *next, keyframe ? keyframe->sourceTimeMs : playheadSourceMs(*clip));
    project->endEditTransaction();
}

QString VideoWorkspaceState::reframeStatusChip() const {
    ProjectState* project = models_.project;
    // The chip shows only while a viewport override is live; otherwise the text is empty.
    if (!viewportOverride_ || !project || !reframeLayerShown()) {
        return {};
    }
    const VideoClip::Ptr clip = project->activeSampleAt(project->playheadMs()).clip;
    const ReframeKeyframe::Ptr keyframe = clip ? project->reframeKeyframeAtPlayhead(*clip) : nullptr;
    return reframeStatusChipText(keyframe.get());
}

}  // namespace orvelle
