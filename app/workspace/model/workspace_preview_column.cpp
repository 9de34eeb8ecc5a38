// The preview column's derivations on each rebuild: the checks before the views are built, the
// telemetry under the playhead, the telemetry status and the picture's surface with the native
// preview work it asks for after the frame.
#include <cmath>

#include "core/build_version.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "state/model/timeline_telemetry_view.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

// Called on each rebuild. The service is asked again until it first says yes; from then on
// whatsNewChecked_ stops further attempts, even if there were no notes or no dialogs to show them
// with.
void VideoWorkspaceState::maybeShowWhatsNew() {
    if (whatsNewChecked_ || disposed_ || !services_.updates) {
        return;
    }
    const QString version =
        services_.runningVersion.isEmpty() ? QString::fromStdString(applicationVersion()) : services_.runningVersion;
    if (!services_.updates->shouldShowWhatsNew(version)) {
        return;
    }
    whatsNewChecked_ = true;
    const std::optional<UpdateStatusSummary> status = services_.updates->lastStatus();
    if (!status || !status->releaseNotes || !services_.dialogs) {
        return;
    }
    // The dialog waits until the frame is done, so it does not open in the middle of a rebuild.
    // The notes are copied because the status is a local, and they are marked as seen only once
    // the dialog's future completes.
    afterFrame([this, notes = *status->releaseNotes, version] {
        services_.dialogs->showWhatsNew(notes, version).then(this, [this] {
            if (services_.updates) {
                services_.updates->markWhatsNewSeen();
            }
        });
    });
}

// Runs during a rebuild, so work that loads media or changes studio settings is queued for after
// the frame. The queued steps test the models again, since these may be gone by then.
void VideoWorkspaceState::runPreviewColumnChecks() {
    if (disposed_) {
        return;
    }
    // 1.
    maybeShowWhatsNew();
    // 2. A video chosen in the studio while the timeline is empty is loaded after the frame.
    if (models_.project && models_.studio && models_.project->timeline()->videoClips->empty() && !preparingPreview_ &&
        models_.studio->videoPath() != loadedMediaPath_) {
        // The path is read again when the step runs, so a choice changed in the meantime loads the
        // newest video and not the one seen here.
        afterFrame([this] {
            if (models_.studio) {
                loadSelectedStudioVideo(models_.studio->videoPath());
            }
        });
    }
    // 3.
    if (TelemetryState* telemetry = models_.telemetry) {
        // Remembering the last status and mode limits the sync to once per change instead of once
        // per rebuild. Switching the data mode while the telemetry is ready syncs again.
        if (telemetry->status() != lastTelemetryStatus_ || telemetry->dataMode() != lastTelemetryMode_) {
            lastTelemetryStatus_ = telemetry->status();
            lastTelemetryMode_ = telemetry->dataMode();
            if (telemetry->status() == TelemetryLoadStatus::ready) {
                afterFrame([this] {
                    if (models_.studio && models_.telemetry) {
                        TelemetryState* current = models_.telemetry;
                        models_.studio->syncAutoMaxSpeed(
                            [current](SpeedometerUnit unit) { return current->autoMaxSpeedFor(unit); });
                    }
                });
            }
        }
    }
    // 4. A selected reset marker whose point went away.
    checkSelectedResetMarker();
    // A reframe drag whose panel closed writes no keyframe when it ends.
    if (models_.studio && models_.studio->rightPanelId() != std::optional<std::string>("insta360") &&
        (reframeDragClipId_ || viewportOverride_)) {
        // These four fields describe one drag and are cleared together. The condition also catches
        // a viewport override that remains without a drag id.
        reframeDragClipId_.reset();
        reframeDragStartViewport_.reset();
        viewportOverride_.reset();
        reframeDragSourceTimeMs_.reset();
    }
}

TelemetryStatusView VideoWorkspaceState::telemetryStatus() {
    return models_.telemetry ? telemetryStatusDeriver_.derive(*models_.telemetry) : TelemetryStatusView{};
}

// Resolves the telemetry for the shown time, or for the caller's playhead when one is given. The
// caller's value gives way to a preview or scrub, since the user is then looking at a different
// time.
TimelineTelemetryView VideoWorkspaceState::telemetryUnderPlayhead(std::optional<double> positionPlayheadMs) {
    TimelineTelemetryView view;
    ProjectState* project = models_.project;
    TelemetryState* telemetry = models_.telemetry;
    if (!project || !telemetry) {
        return view;
    }
    double t = displayPlayheadMs();
    if (positionPlayheadMs && !project->previewPlayheadMs() && !project->scrubbing()) {
        t = *positionPlayheadMs;
    }
    // The base snapshot and the view are taken at the same t, so values filled in from the base
    // belong to the same moment.
    view =
        resolveTimelineTelemetryView(OverlayDataRange::fullRecording, *project, overlayBaseSnapshot(t), *telemetry, t);
    if (models_.studio) {
        // Calibration is applied once, to the resolved snapshot. overlayBaseSnapshot returns
        // uncalibrated values, so calibrating there as well would apply it twice.
        view.snapshot = models_.studio->applyAttitudeCalibration(view.snapshot);
    }
    return view;
}

// Tries the project's own telemetry for the timeline time first, then falls back to the telemetry
// model, using either the asset under that time or the player's position.
TelemetrySnapshot VideoWorkspaceState::overlayBaseSnapshot(double timeMs) {
    ProjectState* project = models_.project;
    TelemetryState* telemetry = models_.telemetry;
    if (!project || !telemetry) {
        return {};
    }
    if (std::optional<TelemetrySnapshot> snapshot =
            project->telemetrySnapshotAtTimelineMs(telemetry->dataMode(), timeMs)) {
        return *snapshot;
    }
    const ActiveSample sample = activeSampleAt(timeMs);
    // Without an asset at this time, the player's position is used in microseconds, so 1500 ms
    // becomes 1500000. With an asset, its source time is used in whole milliseconds.
    return !sample.assetId
               ? telemetry->snapshotAt(positionMs_ * 1000.0)
               : telemetry->snapshotForAsset(QString::fromStdString(*sample.assetId), std::round(sample.sourceTimeMs));
}

// Framing and viewport are both read at the sampled source time, so they describe the same
// picture. Where no clip lies under the playhead, they stay empty along with the asset and source
// time.
PreviewSurfaceChoice VideoWorkspaceState::previewSurfaceAtPlayhead(const QSizeF& picture) {
    const ActiveSample sample = activeSampleAt(displayPlayheadMs());
    std::optional<ClipFraming> framing;
    std::optional<SphericalViewport> viewport;
    MediaAsset::Ptr asset;
    if (sample.clip && models_.project) {
        framing = models_.project->framingAtSourceTime(*sample.clip, sample.sourceTimeMs);
        viewport = viewportForClip(*sample.clip, sample.sourceTimeMs);
        asset = models_.project->assetById(sample.clip->assetId);
    }
    return buildPreviewSurface(framing, picture, viewport, asset,
                               sample.clip ? std::optional<double>(sample.sourceTimeMs) : std::nullopt);
}

// Gathers the state into one plain input, lets choosePreviewSurface decide from it, then carries
// out what the choice asks for. A new condition for the decision therefore has to be added to the
// inputs here as well.
PreviewSurfaceChoice VideoWorkspaceState::buildPreviewSurface(const std::optional<ClipFraming>& framing,
                                                              const QSizeF& picture,
                                                              const std::optional<SphericalViewport>& viewport,
                                                              const MediaAsset::Ptr& sphericalAsset,
                                                              std::optional<double> sphericalSourceMs) {
    StudioState* studio = models_.studio;
    ProjectState* project = models_.project;
    PreviewSurfaceInputs in;
    in.preparingPreview = preparingPreview_;
    in.projectOpening = projectOpening_;
    // Stays true even when the session belongs to another project; in that case only the session's
    // own fields below are left at their defaults.
    in.compositionExists = compositionPreview_ != nullptr;
    // A session opened for another project (until the sync closes it) shows nothing of this one.
    if (compositionPreview_ && compositionPreview_->session() &&
        (!project || compositionPreview_->showsProject(*project))) {
        // A negative texture id means the session has no picture yet, so it does not count as
        // open. Until an aspect is known, 16:9 stands in.
        in.compositionOpen = compositionPreview_->session()->textureId >= 0;
        in.compositionTextureId = compositionPreview_->session()->textureId;
        in.compositionAspect = compositionPreview_->sessionAspect().value_or(16.0 / 9.0);
    }
    in.cropEditing = !isFullscreen_ && cropEditTarget().has_value();
    in.studioVideoSelected = studio && studio->videoPath() && !studio->videoPath()->isEmpty();
    in.userRotation = studio ? studio->userRotation() : 0;
    // An override of 0 means none: override 90 with detected 180 gives 90, while override 0 gives
    // 180.
    in.containerRotation = containerRotationOverride_ != 0 ? containerRotationOverride_ : detectedRotation_;
    // Both a viewport and a spherical asset are required. The details filled in below and the
    // request to open the native spherical preview depend on this pair.
    const bool spherical = viewport && sphericalAsset && sphericalAsset->isSpherical();
    in.sphericalAssetAndViewport = spherical;
    if (spherical) {
        in.sphericalAssetId = sphericalAsset->assetId;
        in.switchingSphericalSourceKind = isSwitchingSphericalSourceKind(*sphericalAsset);
        in.canUseNativeSpherical = canUseNativeSphericalPreview(*sphericalAsset);
        in.stitchedEquirectangular =
            sphericalAsset->spherical && sphericalAsset->spherical->isStitchedEquirectangular();
        in.sphericalAssetFailed = failedNativeSphericalAssetIds_.count(sphericalAsset->assetId) > 0;
    }
    in.nativeCapabilitiesLoaded = nativeCapabilitiesLoaded_;
    in.isPlaying = isPlaying_;
    in.nativeSphericalTextureId = nativeSphericalTextureId_;
    in.nativeSphericalAssetId = nativeSphericalAssetId_;
    // The flat asset is looked up only when the picture is not spherical, so the preview asset
    // fields stay unset for spherical clips.
    const MediaAsset::Ptr atPlayhead = spherical ? nullptr : previewAssetAtPlayhead();
    if (!spherical && nativeSphericalTextureId_) {
        // Asked only while a spherical texture still exists and the playhead is no longer on a
        // spherical picture, to decide whether that last frame stays up.
        in.holdNativeSpherical = shouldHoldNativeSphericalFrame(nullptr);
    }
    if (atPlayhead) {
        in.previewAssetId = atPlayhead->assetId;
        in.previewAssetSpherical = atPlayhead->isSpherical();
    }
    in.nativeFlatFailed = nativeFlatFailed_;
    in.nativeFlatTextureId = nativeFlatTextureId_;
    in.nativeFlatAssetId = nativeFlatAssetId_;
    in.framing = framing;
    in.picture = picture;
    if (studio) {
        in.displayWidth = studio->displayVideoWidth();
        in.displayHeight = studio->displayVideoHeight();
    }
    in.pendingClipVisualSwitch = pendingClipVisualSwitch_;
    in.pendingClipThumbnailPath = pendingClipThumbnailPath_;
    in.pendingClipUserRotation = pendingClipUserRotation_;
    const PreviewSurfaceChoice choice = choosePreviewSurface(in);

    if (choice.scheduleProjectUpdate && compositionPreview_ && project) {
        compositionPreview_->requestSync(*project);
    }
    if (choice.sphericalFallbackLog && nativeSphericalTextureId_) {
        logSphericalFallback(*choice.sphericalFallbackLog, *nativeSphericalTextureId_);
    }
    using Action = PreviewSurfaceRequest::Action;
    // Each action waits until after the frame, because opening or disposing a native preview here
    // would change the very state this choice was computed from. Assets are captured as shared
    // pointers and so live until the step runs.
    for (const Action action : choice.afterFrame) {
        switch (action) {
            case Action::disposeNativeFlat:
                afterFrame([this] { disposeNativeFlatPreview(); });
                break;
            case Action::disposeNativeSpherical:
                afterFrame([this] { disposeNativeSphericalPreview(QStringLiteral("video_background_fallback")); });
                break;
            case Action::switchToNativeFlat: {
                // Computed now from the playback position, not from a preview or scrub time, and
                // captured by value so that later movement does not change the request.
                const double sourceMs = project ? project->resolver().activeSampleAt(playheadMs_).sourceTimeMs : 0.0;
                afterFrame([this, atPlayhead, sourceMs] { switchToNativeFlatPreview(atPlayhead, sourceMs); });
                break;
            }
            case Action::disposeNativeForComposition:
                // Checked again when the step runs, since the composition may have stopped being
                // active after the choice was made.
                afterFrame([this] {
                    if (compositionActive_) {
                        disposeNativePreviewsForComposition();
                    }
                });
                break;
            case Action::refreshCropStill:
                // The target is resolved now, and only the clip id and source time go into the
                // queued step, so it keeps no pointer to a clip that an edit might replace.
                if (const std::optional<CropEditTarget> target = cropEditTarget()) {
                    afterFrame([this, clipId = target->clip->clipId, sourceMs = target->sourceMs] {
                        requestCropStillRefresh(clipId, sourceMs);
                    });
                }
                break;
            case Action::openNativeSpherical:
                // Reading *viewport requires that this action is chosen only when
                // sphericalAssetAndViewport was set. A change to the choice has to keep that
                // condition.
                afterFrame([this, sphericalAsset, viewport = *viewport, sourceMs = sphericalSourceMs.value_or(0.0)] {
                    openNativeSphericalPreview(sphericalAsset, viewport, sourceMs);
                });
                break;
        }
    }
    return choice;
}

// Logs a fallback only when something in it differs from the last one logged, because rebuilds
// would otherwise repeat the same line continually.
void VideoWorkspaceState::logSphericalFallback(const QString& reason, int64_t textureId) {
    const auto word = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString asset =
        nativeSphericalAssetId_ ? QString::fromStdString(*nativeSphericalAssetId_) : QStringLiteral("null");
    const bool projectPlaying = models_.project && models_.project->playing();
    // The key holds each value that varies in the message, so a field added to one belongs in the
    // other too. Only the last key is kept: states A, B, A produce three lines.
    const QString key = QStringList{reason,
                                    asset,
                                    QString::number(textureId),
                                    word(isPlaying_),
                                    word(projectPlaying),
                                    word(pendingSeekMs_.has_value()),
                                    word(nativeSphericalOpening_),
                                    word(nativeSphericalTransition_)}
                            .join(QLatin1Char('|'));
    if (key == lastHoldLogKey_) {
        return;
    }
    lastHoldLogKey_ = key;
    logNativePreview(reason + QStringLiteral(" spherical reason=video_background_fallback asset=") + asset +
                     QStringLiteral(" texture=") + QString::number(textureId) + QStringLiteral(" playing=") +
                     word(isPlaying_) + QStringLiteral(" projectPlaying=") + word(projectPlaying) +
                     QStringLiteral(" pendingSeek=") + word(pendingSeekMs_.has_value()) + QStringLiteral(" opening=") +
                     word(nativeSphericalOpening_) + QStringLiteral(" transition=") + word(nativeSphericalTransition_));
}

}  // namespace orvelle
