// The workspace's side of the strip under the picture: the values it shows, the reset markers,
// the canvas shapes, clip framing from the bar, rotation and fullscreen.
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <QPointer>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline/model/video_clip_order.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

namespace {

constexpr const char* kTripOverlayId = "dirtbikeTrip";
constexpr const char* kEnduranceOverlayId = "dirtbikeEndurance";
constexpr const char* kReframePanelId = "insta360";

// The stored reset points of one kind, whether or not its overlay is enabled.
const std::vector<double>* storedResetPoints(const StudioState& studio, ResetMarkerKind kind) {
    // The result points into the settings, so callers read it at once and look it up again after a
    // wait, as checkSelectedResetMarker does. Null means there are no such gauge settings, which
    // is not the same as an empty list.
    const AviationOverlaySettings::Ptr settings = studio.aviationSettings();
    if (!settings) {
        return nullptr;
    }
    switch (kind) {
        case ResetMarkerKind::trip:
            return settings->tripGauge() ? &settings->tripGauge()->tripResetPointsMs() : nullptr;
        case ResetMarkerKind::enduranceOdo:
            return settings->endurance() ? &settings->endurance()->odoResetPointsMs() : nullptr;
        case ResetMarkerKind::enduranceRt:
            return settings->endurance() ? &settings->endurance()->rtResetPointsMs() : nullptr;
    }
    return nullptr;
}

}  // namespace

ProjectCanvas::Ptr VideoWorkspaceState::shownCanvas() const {
    return models_.project ? models_.project->effectiveCanvas() : nullptr;
}

// Null both without a project and when the playhead stands on no clip, so the bar's actions test
// the clip before they touch anything.
VideoClip::Ptr VideoWorkspaceState::clipAtEffectivePlayhead() const {
    return models_.project ? models_.project->activeSampleAtEffectivePlayhead().clip : nullptr;
}

bool VideoWorkspaceState::markersEditable() const {
    StudioState* studio = models_.studio;
    return studio && (studio->isOverlayEnabled(kTripOverlayId) || studio->isOverlayEnabled(kEnduranceOverlayId));
}

// Gathers the inputs from the studio, the project and the workspace, and leaves the shaping of the
// strip's values to buildPlaybackControlsValues. Without a studio the marker inputs keep their
// defaults.
PlaybackControlsValues VideoWorkspaceState::playbackControlsValues(bool fullscreen) const {
    StudioState* studio = models_.studio;
    PlaybackControlsInputs inputs;
    inputs.hasVideo = studio && studio->videoPath().has_value();
    inputs.preparing = preparingPreview_;
    // The clock and the slider are the timeline's, like the duration beside them and the seeks the
    // slider makes: the published playhead, never the player's position inside the current clip.
    // While the user drags the playhead they follow the pointer: a drag's seeks are overtaken by its
    // next move and publish nothing until it ends.
    const bool followScrub = !fullscreen && scrubbing();
    inputs.positionMs = fullscreen    ? playheadMs_
                        : followScrub ? models_.project->playheadMs()
                                      : playbackView_.playheadMs;
    // An empty timeline has end 0 and falls back to the loaded file's length: with an end of 0 and
    // a media length of 12000 the strip gets 12000.
    const double timelineEnd = models_.project ? timelineEndMsNow() : 0.0;
    inputs.durationMs = timelineEnd > 0.0 ? timelineEnd : mediaDurationMs_;
    if (studio) {
        // One overlay carries both endurance lists, so its single switch is passed twice. The
        // lists are handed over even when their overlay is off, with the flags beside them.
        const bool endurance = studio->isOverlayEnabled(kEnduranceOverlayId);
        inputs.markers = {storedResetPoints(*studio, ResetMarkerKind::trip),
                          storedResetPoints(*studio, ResetMarkerKind::enduranceOdo),
                          storedResetPoints(*studio, ResetMarkerKind::enduranceRt),
                          studio->isOverlayEnabled(kTripOverlayId),
                          endurance,
                          endurance};
    }
    // The inputs hold only a raw pointer, so this local keeps the canvas alive until the values
    // are built.
    const ProjectCanvas::Ptr canvas = shownCanvas();
    inputs.canvas = canvas.get();
    return buildPlaybackControlsValues(inputs);
}

// A NaN or infinite time is refused because there is no place to seek to. The marker is stored and
// shown before the seek starts, so the highlight does not wait for the player.
void VideoWorkspaceState::selectResetMarker(const ResetMarker& marker) {
    if (disposed_ || !std::isfinite(marker.timeMs)) {
        return;
    }
    selectedResetMarker_ = marker;
    rebuild();
    seekPlayerToMs(marker.timeMs);
}

void VideoWorkspaceState::removeResetPoint(const ResetMarker& marker) {
    StudioState* studio = models_.studio;
    if (disposed_ || !studio) {
        return;
    }
    switch (marker.kind) {
        case ResetMarkerKind::trip:
            studio->removeTripResetPoint(marker.timeMs);
            break;
        case ResetMarkerKind::enduranceOdo:
            studio->removeOdoResetPoint(marker.timeMs);
            break;
        case ResetMarkerKind::enduranceRt:
            studio->removeRtResetPoint(marker.timeMs);
            break;
    }
    // The selection goes only if it is the marker being removed; removing another one leaves it in
    // place and needs no rebuild here.
    if (selectedResetMarker_ && sameResetMarker(*selectedResetMarker_, marker)) {
        selectedResetMarker_.reset();
        rebuild();
    }
}

void VideoWorkspaceState::removeSelectedResetMarker() {
    if (!selectedResetMarker_) {
        return;
    }
    // Passed as a copy, because removeResetPoint takes a reference and may empty the optional that
    // holds the original.
    const ResetMarker marker = *selectedResetMarker_;
    removeResetPoint(marker);
    // Still set when removeResetPoint left early for want of a studio, or when the comparison did
    // not match. The selection is dropped in those cases too.
    if (selectedResetMarker_) {
        selectedResetMarker_.reset();
        rebuild();
    }
}

// Drops the selection once its reset point is gone from the stored list, in two steps: a look now,
// and a second look after the frame before anything changes.
void VideoWorkspaceState::checkSelectedResetMarker() {
    StudioState* studio = models_.studio;
    if (!selectedResetMarker_ || !studio || resetMarkerCheckQueued_) {
        return;
    }
    const std::vector<double>* points = storedResetPoints(*studio, selectedResetMarker_->kind);
    if (points && holdsResetPoint(*points, selectedResetMarker_->timeMs)) {
        return;
    }
    // Allows one queued check at a time; calls made while it waits return early and rely on that
    // check.
    resetMarkerCheckQueued_ = true;
    afterFrame([this] {
        resetMarkerCheckQueued_ = false;
        // Everything is read afresh, since the selection, the studio and the lists may have
        // changed in between. A point at 5000 that was missing at the first look but is back in
        // the list by now stays selected.
        StudioState* now = models_.studio;
        if (disposed_ || !selectedResetMarker_ || !now) {
            return;
        }
        const std::vector<double>* current = storedResetPoints(*now, selectedResetMarker_->kind);
        if (!current || !holdsResetPoint(*current, selectedResetMarker_->timeMs)) {
            selectedResetMarker_.reset();
            rebuild();
        }
    });
}

// The source preset takes its canvas from a clip's media; the others carry a ratio of their own
// and change only that ratio and the preset id.
void VideoWorkspaceState::applyCanvasPreset(const CanvasPreset& preset) {
    ProjectState* project = models_.project;
    if (disposed_ || !project) {
        return;
    }
    // The clip under the playhead decides, or the first one in timeline order when the playhead is
    // on none. With no clips, or a clip whose asset is unknown, the canvas stays as it is.
    if (preset.presetId == kSourceCanvasPresetId) {
        VideoClip::Ptr clip = clipAtEffectivePlayhead();
        if (!clip) {
            const VideoClipList ordered = sortedVideoClips(project->timeline()->videoClips);
            clip = ordered->empty() ? nullptr : ordered->front();
        }
        const MediaAsset::Ptr asset = clip ? project->assetById(clip->assetId) : nullptr;
        if (asset) {
            project->setCanvas(project->canvasForAsset(*asset, clip.get()));
        }
        return;
    }
    if (preset.aspectWidth <= 0 || preset.aspectHeight <= 0) {
        return;
    }
    // The reference size is carried over from the canvas in use, or from the source canvas when
    // none is set. A 9:16 preset applied over a 1920x1080 reference stores 9 and 16 and keeps
    // 1920x1080.
    const ProjectCanvas::Ptr reference = project->canvas() ? project->canvas() : project->sourceCanvas();
    auto canvas = std::make_shared<ProjectCanvas>();
    canvas->aspectWidth = preset.aspectWidth;
    canvas->aspectHeight = preset.aspectHeight;
    canvas->presetId = preset.presetId;
    if (reference) {
        canvas->referenceWidth = reference->referenceWidth;
        canvas->referenceHeight = reference->referenceHeight;
    }
    project->setCanvas(canvas);
}

// Fit ends the framing work. Crop acts as a toggle when pressed again, and the clip's kind decides
// whether the reframe panel opens along with crop editing or makes way for it.
void VideoWorkspaceState::setClipFrameModeFromBar(ClipFrameMode mode) {
    ProjectState* project = models_.project;
    StudioState* studio = models_.studio;
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (disposed_ || !project || !studio || !clip) {
        return;
    }
    const std::string id = clip->clipId;
    const bool flat = project->isFlatVideoClip(id);
    // Read before any edit, so the branches below judge the panel as it was when the button was
    // pressed. With no panel open the optional is empty and compares unequal.
    const bool panelOpen = studio->rightPanelId() == std::optional<std::string>(kReframePanelId);
    if (mode == ClipFrameMode::fit) {
        if (flat) {
            project->clearReframeKeyframes(id);
        }
        project->setClipFrameMode(id, ClipFrameMode::fit);
        // Only this clip's crop editing ends; another clip that is being edited keeps its state.
        if (cropEditClipId_ == id) {
            cropEditClipId_.reset();
            rebuild();
        }
        if (flat && panelOpen) {
            studio->closeRightPanel();
        }
        return;
    }
    if (flat) {
        project->setClipFrameMode(id, ClipFrameMode::crop);
        project->ensureFlatClipReframeSettings(id);
        // For a flat clip, crop editing and the panel go together. If either is missing, both are
        // turned on; only when this clip is being edited with the panel open does the press turn
        // both off.
        if (cropEditClipId_ != id || !panelOpen) {
            cropEditClipId_ = id;
            rebuild();
            studio->openInsta360Panel();
        } else {
            cropEditClipId_.reset();
            rebuild();
            studio->closeRightPanel();
        }
        return;
    }
    // The first press on any other clip switches it to crop and starts editing at once. Later
    // presses find the mode already set and only toggle the editing below.
    if (clip->framing.mode != ClipFrameMode::crop) {
        project->setClipFrameMode(id, ClipFrameMode::crop);
        cropEditClipId_ = id;
        rebuild();
        if (panelOpen) {
            studio->closeRightPanel();
        }
        return;
    }
    if (cropEditClipId_ == id) {
        cropEditClipId_.reset();
    } else {
        cropEditClipId_ = id;
    }
    rebuild();
    // Here the panel and crop editing exclude each other, so the panel closes when editing has
    // just begun. A press that ended editing leaves the panel alone.
    if (cropEditClipId_ == id && panelOpen) {
        studio->closeRightPanel();
    }
}

void VideoWorkspaceState::toggleClipReframe() {
    ProjectState* project = models_.project;
    StudioState* studio = models_.studio;
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (disposed_ || !project || !studio || !clip) {
        return;
    }
    const std::string id = clip->clipId;
    // The settings are made sure of before the panel is toggled, and on closing as well. A clip
    // that is neither spherical nor flat has nothing to reframe and ends the call.
    if (project->isSphericalVideoClip(id)) {
        project->ensureInsta360ClipSettings(id);
    } else if (project->isFlatVideoClip(id)) {
        project->ensureFlatClipReframeSettings(id);
    } else {
        return;
    }
    if (studio->rightPanelId() == std::optional<std::string>(kReframePanelId)) {
        studio->closeRightPanel();
        // A drag's view not yet written as a keyframe goes with the panel.
        viewportOverride_.reset();
        rebuild();
        return;
    }
    // Crop editing ends before the panel opens, whichever clip it was on.
    if (cropEditClipId_) {
        cropEditClipId_.reset();
        rebuild();
    }
    studio->toggleRightPanel(kReframePanelId);
}

void VideoWorkspaceState::zoomClipCrop(double factor) {
    ProjectState* project = models_.project;
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (disposed_ || !project || !clip || clip->framing.mode != ClipFrameMode::crop) {
        return;
    }
    // The zoom starts from the framing at the playhead's source time, not from the clip's base
    // framing, so it continues from the rectangle in force at that moment.
    const ActiveSample sample = project->activeSampleAtEffectivePlayhead();
    const ClipFraming framing = project->framingAtSourceTime(*clip, sample.sourceTimeMs);
    // An empty result means there is no new rectangle, and the project is not edited.
    if (const std::optional<NormalizedRect> zoomed = zoomedCropRect(framing.cropRect, factor)) {
        project->setClipCropRect(clip->clipId, *zoomed);
    }
}

void VideoWorkspaceState::resetClipFrame() {
    ProjectState* project = models_.project;
    const VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (disposed_ || !project || !clip) {
        return;
    }
    const std::string id = clip->clipId;
    // The newest undo entry is remembered to tell whether the reset adds one. The stack's back is
    // read only when undo is possible, because an empty stack has none.
    const ProjectEditSnapshot::Ptr newestBefore = project->canUndo() ? project->undoStack().back() : nullptr;
    if (project->isSphericalVideoClip(id) || project->isFlatVideoClip(id)) {
        project->resetReframeAtPlayhead(id);
    } else {
        project->resetClipFraming(id);
        cropEditClipId_.reset();
        rebuild();
    }
    // "Undo" takes back this reset only: nothing when the reset recorded no entry of its own.
    const ProjectEditSnapshot::Ptr newestAfter = project->canUndo() ? project->undoStack().back() : nullptr;
    // With B on top before and C after, C is kept as the reset's entry; with B still on top, null
    // is kept and the message's button does nothing.
    framingResetUndoEntry_ = newestAfter != newestBefore ? newestAfter : nullptr;
    if (services_.dialogs) {
        services_.dialogs->showMessageWithAction(QStringLiteral("Framing reset."), QStringLiteral("Undo"),
                                                 [this, guard = QPointer<QObject>(this)] {
                                                     if (guard) {
                                                         undoFramingReset();
                                                     }
                                                 });
    }
}

void VideoWorkspaceState::undoFramingReset() {
    ProjectState* project = models_.project;
    // Taken out as it is read, so a second press finds nothing to undo.
    const std::shared_ptr<const void> entry = std::exchange(framingResetUndoEntry_, nullptr);
    // The entry must still be the newest one. After a later edit, undo would take back that edit
    // and not the reset.
    if (disposed_ || !project || !entry || !project->canUndo() || project->undoStack().back() != entry) {
        return;
    }
    project->undo();
}

void VideoWorkspaceState::rotateClip90() {
    ProjectState* project = models_.project;
    StudioState* studio = models_.studio;
    if (disposed_ || !studio) {
        return;
    }
    // The turn goes to the clip under the playhead, then to the loaded clip, then to the first
    // clip in timeline order.
    VideoClip::Ptr clip = clipAtEffectivePlayhead();
    if (!clip && project) {
        clip = loadedClip();
    }
    if (!clip && project) {
        const VideoClipList ordered = sortedVideoClips(project->timeline()->videoClips);
        clip = ordered->empty() ? nullptr : ordered->front();
    }
    if (!clip || !project) {
        // With no clip to store it on, the turn lives in the studio alone.
        studio->setUserRotation(studio->userRotation() + 90);
        return;
    }
    // The clip's stored rotation is the base, and the result goes to both project and studio so
    // that the two agree.
    const int turned = nextQuarterTurn(clip->userRotation);
    project->setClipUserRotation(clip->clipId, turned);
    studio->setUserRotation(turned);
}

void VideoWorkspaceState::setFullscreen(bool fullscreen) {
    if (disposed_) {
        return;
    }
    channels::WindowManager* window = services_.windowManager;
    // Nothing is done only when the flag and the window both match the request. If the window
    // changed by itself, the call goes on and brings the two together again.
    if (isFullscreen_ == fullscreen && (!window || window->isFullScreen() == fullscreen)) {
        return;
    }
    isFullscreen_ = fullscreen;
    fileDragHovering_ = false;
    if (fullscreen) {
        selectedOverlayId_.reset();
    }
    // The layout is rebuilt before the window is asked to change, so the failure path below has to
    // undo it.
    rebuild();
    if (!window || window->isFullScreen() == fullscreen) {
        return;
    }
    try {
        window->setFullScreen(fullscreen);
        return;
    } catch (const std::exception&) {
    }
    // Checked again because the window call may have run other code before it failed.
    if (disposed_) {
        return;
    }
    // A failed change ends in the normal layout, whichever way was asked for.
    isFullscreen_ = false;
    rebuild();
    if (services_.dialogs) {
        services_.dialogs->showMessage(QStringLiteral("Could not toggle system fullscreen."),
                                       kFullscreenFailureMessageMs);
    }
}

}  // namespace orvelle
