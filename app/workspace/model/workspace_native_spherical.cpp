// Preview path choice: the predicates and the native 360 session (open, seek, play, viewport,
// refresh, dispose) and the native-preview log.
#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <chrono>
#include <cmath>

#include "core/app_data_folders.h"
#include "insta360/model/insta360_companion_files.h"
#include "map/model/map_api_usage_logger.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline/model/clip_viewport.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

namespace {

// Flat assets have no kind. A spherical asset whose description is absent or names neither of the
// two kinds below falls through to originalInsv.
std::optional<NativeSphericalPreviewSourceKind> nativeSourceKindFor(const MediaAsset& asset) {
    if (!asset.isSpherical()) {
        return std::nullopt;
    }
    if (asset.spherical && asset.spherical->kind == SphericalSourceKind::stitchedEquirectangular) {
        return NativeSphericalPreviewSourceKind::stitchedEquirectangular;
    }
    if (asset.spherical && asset.spherical->kind == SphericalSourceKind::goproMaxRaw) {
        return NativeSphericalPreviewSourceKind::goproMaxRaw;
    }
    return NativeSphericalPreviewSourceKind::originalInsv;
}

// One NaN or infinite field rejects the whole viewport. applyNativeViewport relies on this before
// it records or sends one.
bool viewportIsFinite(const SphericalViewport& viewport) {
    return std::isfinite(viewport.yawDeg) && std::isfinite(viewport.pitchDeg) && std::isfinite(viewport.rollDeg) &&
           std::isfinite(viewport.fovDeg) && std::isfinite(viewport.distortion);
}

QString sphericalNumberText(double value) {
    return QString::number(value, 'f', 2);
}

}  // namespace

// ---- predicates -----------------------------------------------------------------------------------

bool VideoWorkspaceState::isNativeSphericalEligible(const MediaAsset& asset) const {
    // An asset qualifies by its description, by not having failed before, and by a GPU backend
    // that is not a prototype. applyRendererChoice uses the same answer, so a yes here also turns
    // the player's video off.
    bool candidate = asset.insta360 && asset.insta360->kind == Insta360SourceKind::sphericalInsv;
    if (!candidate && asset.spherical) {
        candidate = true;  // stitched equirectangular, dual fisheye and raw GoPro MAX are all candidates
    }
    // openNativeSphericalPreview adds an asset's id to the failed set when its open fails. From
    // then on this returns false for it and the player shows it instead.
    return candidate && !failedNativeSphericalAssetIds_.contains(asset.assetId) &&
           nativeCapabilities_.backend == NativePreviewBackendKind::nativeGpu && !nativeCapabilities_.prototype;
}

// True while a scrub has moved from the open session's asset to another one of a different source
// kind, for example from a stitched file to a raw GoPro MAX file. Opening is put off then, so that
// scrubbing over mixed clips does not reopen the backend again and again.
bool VideoWorkspaceState::isSwitchingSphericalSourceKind(const MediaAsset& asset) const {
    if (!models_.project || !models_.project->scrubbing() || nativeSphericalAssetId_ == asset.assetId ||
        !nativeSphericalSourceKind_) {
        return false;
    }
    // A flat asset yields no kind and so never counts as a switch.
    const std::optional<NativeSphericalPreviewSourceKind> kind = nativeSourceKindFor(asset);
    return kind && *kind != *nativeSphericalSourceKind_;
}

bool VideoWorkspaceState::canUseNativeSphericalPreview(const MediaAsset& asset) const {
    return !isSwitchingSphericalSourceKind(asset) && isNativeSphericalEligible(asset);
}

// Tells whether the last 360 frame should stay up although the session does not match what is
// wanted now. The order of the checks matters: a running seek holds the frame even for a flat
// asset, while the reasons further down apply to spherical ones or to a gap.
bool VideoWorkspaceState::shouldHoldNativeSphericalFrame(const MediaAsset* asset) const {
    if (!models_.project || !nativeSphericalTextureId_) {
        return false;
    }
    if (nativeSphericalSeekRunning_) {
        return true;
    }
    // Keeps the asset alive while the raw pointer to it is used below. If the playhead is in a
    // gap, asset stays null and the last line decides.
    MediaAsset::Ptr atPlayhead;
    if (!asset) {
        atPlayhead = previewAssetAtPlayhead();
        asset = atPlayhead.get();
    }
    if (asset && !asset->isSpherical()) {
        return false;
    }
    // Any sign of movement or a pending change is enough; only a picture at rest is let go.
    return previewPlayhead() || scrubbing() || nativeSphericalTransition_ || isPlaying_ || models_.project->playing() ||
           pendingSeekMs_ || nativeSphericalOpening_;
}

// The argument replaces isPlaying_ when given. Even then the project must be playing too, with no
// scrub and no preview playhead, so a caller passing true can still get false.
bool VideoWorkspaceState::shouldNativePlay(std::optional<bool> playing) const {
    if (!playing.value_or(isPlaying_)) {
        return false;
    }
    if (!models_.project) {
        return true;
    }
    return models_.project->playing() && !scrubbing() && !previewPlayhead();
}

// Goes by the displayed playhead, while loadedClipAsset goes by the loaded clip. The two can
// differ during a scrub or at a cut.
MediaAsset::Ptr VideoWorkspaceState::previewAssetAtPlayhead() const {
    if (!models_.project) {
        return nullptr;
    }
    const ActiveSample sample = activeSampleAt(displayPlayheadMs());
    return sample.clip ? models_.project->assetById(sample.clip->assetId) : nullptr;
}

MediaAsset::Ptr VideoWorkspaceState::loadedClipAsset() const {
    const VideoClip::Ptr clip = loadedClip();
    return clip && models_.project ? models_.project->assetById(clip->assetId) : nullptr;
}

// Returns the view for a clip at a source time, or nothing for a flat or unknown asset, which
// makes refreshNativeOnce leave that clip alone.
std::optional<SphericalViewport> VideoWorkspaceState::viewportForClip(const VideoClip& clip, double sourceMs) const {
    if (!models_.project) {
        return std::nullopt;
    }
    const MediaAsset::Ptr asset = models_.project->assetById(clip.assetId);
    if (!asset || !asset->isSpherical()) {
        return std::nullopt;
    }
    // A drag on the picture shows its view before the project holds it.
    if (viewportOverride_ && reframeDragClipId_ == clip.clipId) {
        // Applies to the dragged clip alone; other clips keep the viewport stored in them.
        return viewportOverride_;
    }
    return clipViewportAtSourceMs(clip, sourceMs);
}

// The clip id, or the asset id for a session without a clip. The open request sends the same value
// as its assetId, so a seek's key names the session it was meant for.
std::optional<std::string> VideoWorkspaceState::sphericalSessionKey() const {
    return nativeSphericalClipId_ ? nativeSphericalClipId_ : nativeSphericalAssetId_;
}

// Gives the source time at the playhead if the open session covers it, otherwise nothing. Callers
// use the empty result to keep a session from playing under another clip.
std::optional<double> VideoWorkspaceState::matchingNativeSourceMs() const {
    if (!nativeSphericalAssetId_ || !models_.project) {
        return std::nullopt;
    }
    const ActiveSample sample = activeSampleAt(playheadMs_);
    // Two clips cut from one file share the asset id, so a session opened for a clip also has to
    // match the clip id.
    if (!sample.clip || sample.assetId != nativeSphericalAssetId_ ||
        (nativeSphericalClipId_ && sample.clip->clipId != *nativeSphericalClipId_)) {
        return std::nullopt;
    }
    const MediaAsset::Ptr asset = models_.project->assetById(*nativeSphericalAssetId_);
    // The tail guard is the one seekNativeSpherical applies, so playback and seeks agree near the
    // end of a clip.
    return asset ? tailGuardedSourceMs(asset.get(), sample.clip.get(), sample.sourceTimeMs) : sample.sourceTimeMs;
}

// ---- open -------------------------------------------------------------------------------------------

QFuture<void> VideoWorkspaceState::openNativeSphericalPreview(const MediaAsset::Ptr& asset,
                                                              const SphericalViewport& viewport, double sourceMs,
                                                              VideoClip::Ptr clip) {
    // Brings the 360 session to this clip, viewport and position. It filters out requests that
    // should not open anything, opens a session if the current one does not fit, then sends
    // viewport, seek and playback in that order. At the end it runs the request that arrived while
    // the open was busy.
    ProjectState* project = models_.project;
    if (disposed_ || compositionActive_ || !asset || !project || !nativePreview_ || !std::isfinite(sourceMs)) {
        return workspaceReadyFuture();
    }
    // 1.
    if (!clip) {
        // The session is tied to a clip where possible, because the clip sets the range that is
        // opened and the tail limit.
        clip = clipForAssetAt(project->resolver().sortedVideoClips(), asset->assetId, sourceMs);
    }
    const double guarded = tailGuardedSourceMs(asset.get(), clip.get(), sourceMs);
    // 2 and 3.
    if (isSwitchingSphericalSourceKind(*asset)) {
        // The current session and its frame stay during the scrub. A deferred request is dropped,
        // since it would otherwise open a position the scrub has already left.
        nativeSphericalDeferredOpen_.reset();
        return workspaceReadyFuture();
    }
    if (!canUseNativeSphericalPreview(*asset)) {
        nativeSphericalDeferredOpen_.reset();
        // The kind switch was handled above, so the asset itself is not eligible here. The old
        // texture goes unless it still bridges a seek or a scrub.
        if (nativeSphericalTextureId_ && !shouldHoldNativeSphericalFrame(asset.get())) {
            disposeNativeSphericalPreview(QStringLiteral("native_spherical_not_renderable"));
        }
        return workspaceReadyFuture();
    }
    // 4.
    if (const MediaAsset::Ptr shown = previewAssetAtPlayhead(); shown && shown->assetId != asset->assetId) {
        // The request is out of date: the playhead already shows another asset. An empty playhead
        // position does not stop it.
        return workspaceReadyFuture();
    }
    // 5.
    const std::optional<std::string> clipId = clip ? std::optional<std::string>(clip->clipId) : std::nullopt;
    // The clip is part of the identity, because the open request carries the clip's own in and out
    // points. Moving to a second clip of the same file therefore opens a new session.
    const bool sameSession = nativeSphericalAssetId_ == asset->assetId && nativeSphericalClipId_ == clipId;
    if (nativeSphericalTextureId_ && !sameSession) {
        // Limits how quickly one open session replaces another. The time is stored only when a
        // switch is let through, so refused requests do not extend the wait. The first switch
        // finds no stored time and passes.
        const int64_t at = now();
        if (nativeSphericalLastSwitchAt_ && at - *nativeSphericalLastSwitchAt_ < kSphericalSwitchThrottleMs) {
            return workspaceReadyFuture();
        }
        nativeSphericalLastSwitchAt_ = at;
    }
    // 6.
    if (nativeSphericalOpening_) {
        // There is one slot, so a newer request replaces an older one: of three that arrive during
        // an open, the third runs. The unguarded position is kept, because the later call applies
        // the tail guard again.
        nativeSphericalDeferredOpen_ = DeferredSphericalOpen{asset, clip, sourceMs, viewport};
        nativeSphericalSeekNeeded_ = true;
        return workspaceReadyFuture();
    }
    // 7.
    applyRendererChoice(asset.get());
    const std::optional<NativeSphericalPreviewSourceKind> kind = nativeSourceKindFor(*asset);
    QFuture<bool> opened = QtFuture::makeReadyFuture(false);
    if (!(nativeSphericalTextureId_ && sameSession)) {
        // Set before the flat session is disposed and the request is sent, so that any request
        // arriving from here on is deferred.
        nativeSphericalOpening_ = true;
        if (nativeFlatTextureId_) {
            // Disposing the flat session chooses the renderer for the loaded clip, which can
            // switch the player's video on again. The second choice puts it right for this asset.
            disposeNativeFlatPreview();
            applyRendererChoice(asset.get());
        }
        NativeSphericalPreviewOpenRequest request;
        // Despite its name the field carries the clip id when there is one, matching
        // sphericalSessionKey.
        request.assetId = clipId.value_or(asset->assetId);
        request.sourcePath = asset->filePath;
        request.sourceInMs = clip ? clip->sourceInMs : 0.0;
        // Without a clip the session covers the whole file, from 0 to the asset's duration.
        request.sourceOutMs = clip ? clip->sourceOutMs : asset->durationMs;
        request.sourceKind = kind.value_or(NativeSphericalPreviewSourceKind::originalInsv);
        // These two kinds come without a paired lens file, so neither a recorded nor a derived
        // path is set for them below. The lrv path is passed on for any kind.
        const bool stitchedOrRaw = request.sourceKind == NativeSphericalPreviewSourceKind::stitchedEquirectangular ||
                                   request.sourceKind == NativeSphericalPreviewSourceKind::goproMaxRaw;
        if (asset->insta360) {
            request.lrvPath = asset->insta360->lrvProxyPath;
            if (!stitchedOrRaw) {
                request.pairedLensPath = asset->insta360->pairedLensPath;
            }
        }
        if (!stitchedOrRaw && !request.pairedLensPath) {
            // Used when the asset records no partner file: the path is worked out from the name of
            // the main file.
            request.pairedLensPath = Insta360CompanionFiles::pairedLensPathFor(QString::fromStdString(asset->filePath));
        }
        if (!std::isfinite(request.sourceInMs) || !std::isfinite(request.sourceOutMs)) {
            // The opening mark was set above and no open follows, so it must be lowered before
            // returning; otherwise later requests would be deferred without end.
            nativeSphericalOpening_ = false;
            return workspaceReadyFuture();
        }
        const std::string assetId = asset->assetId;
        const std::string sourcePath = asset->filePath;
        opened = nativePreview_->open(request)
                     .then(this,
                           [this, assetId, clipId, kind, sourcePath](const NativePreviewFrame& frame) {
                               // Forced, so that the new session gets the calibration even if the
                               // same values were sent to an earlier one. Without a studio state
                               // the default calibration is used.
                               applyNativeCalibration(models_.studio ? models_.studio->previewCalibration()
                                                                     : NativeSphericalPreviewCalibration{},
                                                      true);
                               if (disposed_ || compositionActive_) {
                                   if (!disposed_) {
                                       logNativePreview(QStringLiteral("dispose spherical "
                                                                       "reason=composition_preview_active asset=%1 "
                                                                       "texture=%2")
                                                            .arg(QString::fromStdString(assetId))
                                                            .arg(frame.textureId));
                                   }
                                   // The composition became active, or the workspace was disposed,
                                   // while the file opened. The session is closed before any of
                                   // its ids are stored.
                                   nativePreview_->dispose().onFailed([] {});
                                   nativeSphericalOpening_ = false;
                                   return false;
                               }
                               // The ids come before the rebuild and the ticker update, because
                               // updateNativeTicker starts only when it finds a texture and a
                               // spherical asset here.
                               nativeSphericalAssetId_ = assetId;
                               nativeSphericalClipId_ = clipId;
                               nativeSphericalSourceKind_ = kind;
                               nativeSphericalTextureId_ = frame.textureId;
                               rebuild();
                               updateNativeTicker();
                               debugLog(QStringLiteral("GLES native spherical preview enabled: gles=true "
                                                       "texture=%1 %2")
                                            .arg(frame.textureId)
                                            .arg(QString::fromStdString(sourcePath)));
                               // Emptied so that the steps after the open see nothing as already
                               // sent. nativeSphericalOpening_ is lowered last, once the fields
                               // describe the new session.
                               nativeSphericalLastViewport_.reset();
                               nativeSphericalLastSeekMs_.reset();
                               nativeSphericalPlaying_.reset();
                               nativeSphericalOpening_ = false;
                               return true;
                           })
                     .onCanceled([] { return false; })
                     .onFailed(this, [this, assetId] {
                         const std::exception_ptr error = std::current_exception();
                         if (!disposed_ && services_.crashReporting) {
                             services_.crashReporting->captureFailure(error, {}, FailureOperation::preview);
                         }
                         debugLog(QStringLiteral("Native 360 realtime preview failed: ") + workspaceErrorText(error));
                         // Added before the renderer is chosen again: the asset is then no longer
                         // eligible, and the choice can turn the player's video back on.
                         failedNativeSphericalAssetIds_.insert(assetId);
                         // The session the failed open would have replaced is gone too: nothing
                         // may keep showing or seeking a texture of a session that is not open.
                         const bool hadSession = nativeSphericalTextureId_.has_value();
                         // Whether a session existed must be read before this call, which empties
                         // the texture id.
                         clearSphericalFields();
                         if (hadSession) {
                             nativePreview_->dispose().onFailed([] {});
                         }
                         if (!disposed_) {
                             applyRendererChoice(loadedClipAsset().get());
                             rebuild();
                         }
                         return false;
                     });
    }
    // Runs for a new session and for one that was already right. The nested futures are unwrapped,
    // so the caller's future finishes only after a deferred request has finished too.
    return opened
        .then(this,
              [this, asset, viewport, guarded](bool justOpened) {
                  // The session may have been disposed or replaced while this step was waiting;
                  // its viewport and position must not reach a different asset.
                  if (disposed_ || !nativeSphericalTextureId_ || nativeSphericalAssetId_ != asset->assetId) {
                      return workspaceReadyFuture();
                  }
                  // 8.
                  applyRendererChoice(asset.get());
                  // The viewport goes out ahead of the seek. An empty last viewport differs from
                  // any value, so it is sent when nothing has been recorded.
                  if (justOpened || nativeSphericalLastViewport_ != viewport) {
                      applyNativeViewport(viewport);
                  }
                  // 9.
                  if (justOpened || nativeSphericalSeekNeeded_) {
                      nativeSphericalSeekNeeded_ = false;
                      // The seek starts before the playback sync below. A play wanted there then
                      // finds it running and waits, so playback does not start from the old
                      // position.
                      seekNativeSpherical(guarded);
                  } else if (!isPlaying_ &&
                             (!nativeSphericalLastSeekMs_ || std::abs(guarded - *nativeSphericalLastSeekMs_) > 8.0)) {
                      // A paused session follows moves of more than 8 ms: from 2000, a request for
                      // 2005 is ignored and 2010 seeks. While playing, no seek is sent here, as
                      // the session advances by itself.
                      nativeSphericalSeekNeeded_ = false;
                      seekNativeSpherical(guarded);
                  }
                  // 10.
                  syncNativeSphericalPlayback(shouldNativePlay(), justOpened);
                  return workspaceReadyFuture();
              })
        .unwrap()
        .then(this,
              [this] {
                  // 11.
                  if (nativeSphericalDeferredOpen_ && !nativeSphericalOpening_ && !disposed_) {
                      // Copied and cleared before the call, because the nested open can store a
                      // new deferred request in the same slot.
                      const DeferredSphericalOpen next = *nativeSphericalDeferredOpen_;
                      nativeSphericalDeferredOpen_.reset();
                      return openNativeSphericalPreview(next.asset, next.viewport, next.sourceMs, next.clip);
                  }
                  return workspaceReadyFuture();
              })
        .unwrap();
}

// ---- play, seek, viewport -------------------------------------------------------------------------

void VideoWorkspaceState::syncNativeSphericalPlayback(bool playing, bool force) {
    // Matches the session to the wanted play state. Play needs a source position that belongs to
    // the open session and must wait for a running seek; pause goes out at once and then seeks to
    // the playhead.
    if (!nativeSphericalTextureId_ || !nativePreview_ || disposed_) {
        return;
    }
    // During a transition the state is left alone unless the caller forces it, as the step after a
    // fresh open does.
    if (nativeSphericalTransition_ && !force) {
        return;
    }
    const bool wanted = shouldNativePlay(playing);
    const std::optional<double> source = matchingNativeSourceMs();
    const QString assetText = QString::fromStdString(nativeSphericalAssetId_.value_or(std::string()));
    // 1.
    if (wanted && !source) {
        logNativePreview(QStringLiteral("skip spherical play reason=no_matching_source openAsset=%1 timelineMs=%2")
                             .arg(assetText, sphericalNumberText(playheadMs_)));
        // The comparison is also true for an empty state, so a session that has had no command is
        // paused, while one already paused is not told again.
        if (nativeSphericalPlaying_ != false) {
            nativeSphericalPlaying_ = false;
            nativePreview_->pause().onFailed(this, [] {});
        }
        return;
    }
    // 2.
    if (!force && nativeSphericalPlaying_ == wanted) {
        return;
    }
    // 3.
    if (!wanted) {
        // A play still waiting for a seek is cancelled first; otherwise the seek loop would start
        // playback after the user had paused.
        nativeSphericalPlayDeferred_ = false;
        nativeSphericalPlaying_ = false;
        nativePreview_->pause().onFailed(this, [] {});
        if (source) {
            // The session's clock and the timeline can differ slightly, so the held picture is
            // moved to the exact playhead position.
            seekNativeSpherical(*source);
        }
        return;
    }
    // 4. Play waits for a running seek; the seek loop sends it when it ends, once.
    if (!nativeSphericalSeekRunning_) {
        // Playback starts from the playhead, so the position goes first. If a seek is now running,
        // control falls through to the deferral; if none was started, play goes out immediately.
        seekNativeSpherical(*source);
        if (!nativeSphericalSeekRunning_) {
            nativeSphericalPlaying_ = true;
            nativePreview_->play().onFailed(this, [] {});
            return;
        }
    }
    // runNativeSeekLoop reads this flag when its last seek has landed. Until then the session is
    // kept paused, so it does not run on from the old position.
    nativeSphericalPlayDeferred_ = true;
    if (nativeSphericalPlaying_ != false) {
        nativeSphericalPlaying_ = false;
        nativePreview_->pause().onFailed(this, [] {});
    }
    logNativePreview(QStringLiteral("defer spherical play reason=seek_in_flight asset=%1 sourceMs=%2")
                         .arg(assetText, sphericalNumberText(*source)));
}

// Checks and limits the position, then leaves it in the pending slot for the seek loop. Non-finite
// positions and calls without an open session are dropped.
void VideoWorkspaceState::seekNativeSpherical(double sourceMs) {
    const std::optional<std::string> key = sphericalSessionKey();
    if (!nativeSphericalAssetId_ || !key) {
        logNativePreview(
            QStringLiteral("drop spherical seek reason=no_open_asset sourceMs=%1").arg(sphericalNumberText(sourceMs)));
        return;
    }
    if (!std::isfinite(sourceMs)) {
        return;
    }
    double target = sourceMs;
    if (models_.project) {
        // The limit depends on the clip: the session's own one if it has an id, otherwise the one
        // found for the asset at this time.
        if (const MediaAsset::Ptr asset = models_.project->assetById(*nativeSphericalAssetId_)) {
            VideoClip::Ptr clip =
                nativeSphericalClipId_
                    ? models_.project->videoClipById(*nativeSphericalClipId_)
                    : clipForAssetAt(models_.project->resolver().sortedVideoClips(), asset->assetId, sourceMs);
            target = tailGuardedSourceMs(asset.get(), clip.get(), sourceMs);
        }
    }
    // Logs just the limits that matter: 10000 cut to 9950 is logged, 10000 cut to 9999.8 is not.
    // The limited value is used in both cases.
    if (std::abs(target - sourceMs) > 0.5) {
        logNativePreview(QStringLiteral("clamp spherical seek reason=tail_guard asset=%1 fromMs=%2 toMs=%3")
                             .arg(QString::fromStdString(*nativeSphericalAssetId_), sphericalNumberText(sourceMs),
                                  sphericalNumberText(target)));
    }
    // The slot holds one seek, so during a fast scrub the newest position replaces those not yet
    // sent. The key ties it to the session it was computed for.
    nativeSphericalPendingSeek_ = std::make_pair(*key, target);
    runNativeSeekLoop();
}

// Sends the pending seek, one at a time. The completion handler calls this again if another
// position arrived in the meantime.
void VideoWorkspaceState::runNativeSeekLoop() {
    if (nativeSphericalSeekRunning_ || !nativeSphericalPendingSeek_ || disposed_ || !nativePreview_) {
        return;
    }
    const auto [key, ms] = *nativeSphericalPendingSeek_;
    nativeSphericalPendingSeek_.reset();
    const std::optional<std::string> current = sphericalSessionKey();
    // The session changed after the seek was stored, so its position means nothing to the new one.
    // With no session open, current is empty and also counts as different.
    if (key != current) {
        logNativePreview(QStringLiteral("drop spherical seek reason=asset_changed seekSession=%1 openSession=%2 "
                                        "sourceMs=%3")
                             .arg(QString::fromStdString(key), QString::fromStdString(current.value_or(std::string())),
                                  sphericalNumberText(ms)));
        // The slot was emptied above, so this call normally returns at the first check.
        runNativeSeekLoop();
        return;
    }
    nativeSphericalSeekRunning_ = true;
    // Recorded when sent, so that near-identical requests are filtered while the seek runs. A
    // failure clears it again, which lets the same position be retried.
    nativeSphericalLastSeekMs_ = ms;
    nativePreview_->seek(ms, key)
        .onFailed(this,
                  [this] {
                      const std::exception_ptr error = std::current_exception();
                      if (!disposed_ && services_.crashReporting) {
                          services_.crashReporting->captureFailure(error, {}, FailureOperation::preview);
                      }
                      debugLog(QStringLiteral("Insta360 native realtime seek failed: ") + workspaceErrorText(error));
                      nativeSphericalLastSeekMs_.reset();
                  })
        .then(this, [this] {
            // The failure handler stands earlier in the chain, so this step follows failed seeks
            // as well; otherwise one failure would block all later ones.
            nativeSphericalSeekRunning_ = false;
            if (disposed_) {
                return;
            }
            // A newer position goes before the deferred play, which therefore waits until the
            // scrub has settled.
            if (nativeSphericalPendingSeek_) {
                runNativeSeekLoop();
            } else if (nativeSphericalPlayDeferred_) {
                // The deferred play goes out now, once: the seek that held it has landed, so
                // seeking again (and deferring again) would never end.
                nativeSphericalPlayDeferred_ = false;
                // Conditions are checked afresh, since playback may have stopped or the playhead
                // may have moved to another clip while the seek ran.
                if (nativeSphericalTextureId_ && shouldNativePlay() && matchingNativeSourceMs()) {
                    nativeSphericalPlaying_ = true;
                    nativePreview_->play().onFailed(this, [] {});
                }
            }
        });
}

void VideoWorkspaceState::applyNativeViewport(const SphericalViewport& viewport, bool force) {
    if (!viewportIsFinite(viewport)) {
        return;
    }
    // An equal viewport can be skipped only if nothing is waiting. If A was sent, B is pending and
    // A is asked for again, A has to replace B, or the picture would end up on B.
    if (!force && nativeSphericalLastViewport_ == viewport && !nativeSphericalPendingViewport_) {
        return;
    }
    nativeSphericalPendingViewport_ = viewport;
    runViewportLoop();
}

// Sends viewports one at a time. While one is on its way, newer values overwrite the pending one,
// so a drag skips stale steps but its last view is still sent.
void VideoWorkspaceState::runViewportLoop() {
    if (viewportLoopRunning_ || !nativeSphericalPendingViewport_ || !nativePreview_ || disposed_) {
        return;
    }
    viewportLoopRunning_ = true;
    const SphericalViewport viewport = *nativeSphericalPendingViewport_;
    nativeSphericalPendingViewport_.reset();
    // Records what was sent, not what was confirmed; applyNativeViewport compares against it.
    nativeSphericalLastViewport_ = viewport;
    nativePreview_->setViewport(viewport)
        .then(this,
              [this] {
                  // On success the loop continues with whatever is pending. On failure only the
                  // flag is lowered, and a pending viewport waits for the next
                  // applyNativeViewport.
                  viewportLoopRunning_ = false;
                  runViewportLoop();
              })
        .onFailed(this, [this] { viewportLoopRunning_ = false; });
}

// Asks for the native preview to follow the current position and viewport. A request made from
// inside a running refresh just sets the flag, and the loop below then goes round once more.
void VideoWorkspaceState::requestNativeRefresh() {
    refreshRequested_ = true;
    runRefreshLoop();
}

void VideoWorkspaceState::runRefreshLoop() {
    // One refresh at a time; requests while it runs collapse into one more.
    if (refreshLoopRunning_) {
        return;
    }
    refreshLoopRunning_ = true;
    while (!disposed_ && refreshRequested_) {
        // Cleared before the work, so that a request arriving during it is kept for another round.
        refreshRequested_ = false;
        refreshNativeOnce();
    }
    refreshLoopRunning_ = false;
}

// Works out clip, asset and viewport at the estimated playback position and brings the session
// there. Gaps, flat assets and ineligible ones are left untouched.
void VideoWorkspaceState::refreshNativeOnce() {
    ProjectState* project = models_.project;
    if (compositionActive_ || nativeSphericalTransition_ || !project || !models_.studio || !nativePreview_) {
        return;
    }
    const ActiveSample sample = activeSampleAt(playbackPositionEstimate());
    if (!sample.clip) {
        return;
    }
    const MediaAsset::Ptr asset = project->assetById(sample.clip->assetId);
    if (!asset || !isNativeSphericalEligible(*asset)) {
        return;
    }
    const std::optional<SphericalViewport> viewport = viewportForClip(*sample.clip, sample.sourceTimeMs);
    if (!viewport) {
        return;
    }
    // The right session is already playing, so only the viewport is updated. Going through the
    // open path on each tick would repeat its checks and playback sync for nothing.
    if (isPlaying_ && nativeSphericalAssetId_ == asset->assetId && nativeSphericalClipId_ == sample.clip->clipId &&
        nativeSphericalTextureId_ && !nativeSphericalOpening_) {
        if (nativeSphericalLastViewport_ != *viewport) {
            applyNativeViewport(*viewport);
        }
        return;
    }
    openNativeSphericalPreview(asset, *viewport, sample.sourceTimeMs, sample.clip);
}

// Starts or stops the ticker to match the current state; it can be called at any time and does
// nothing if the ticker is already right.
void VideoWorkspaceState::updateNativeTicker() {
    const bool wanted =
        isPlaying_ && nativeSphericalTextureId_ && nativeSphericalAssetId_ && models_.project && [this] {
            const MediaAsset::Ptr asset = models_.project->assetById(*nativeSphericalAssetId_);
            return asset && asset->isSpherical();
        }();
    if (!wanted) {
        // A delayed tick cannot be taken back. Raising the generation makes it return when it
        // fires: one started as 5 finds 6 and stops.
        ++tickerGeneration_;
        tickerRunning_ = false;
        return;
    }
    if (tickerRunning_) {
        return;
    }
    tickerRunning_ = true;
    const int generation = ++tickerGeneration_;
    // The ticker keeps animated reframe keyframes reaching the native preview between position
    // events.
    std::function<void()> tick;
    tick = [this, generation] {
        // Each tick waits once, asks for a refresh and then goes back through updateNativeTicker,
        // which checks whether another is still wanted.
        delay(kTickerIntervalMs).then(this, [this, generation] {
            if (disposed_ || generation != tickerGeneration_) {
                return;
            }
            requestNativeRefresh();
            // Lowered first, because updateNativeTicker returns early while the flag is set and
            // the ticker would end after one tick.
            tickerRunning_ = false;
            updateNativeTicker();
        });
    };
    tick();
}

// ---- dispose ----------------------------------------------------------------------------------------

void VideoWorkspaceState::clearSphericalFields() {
    // Forgets the session and all work queued for it, without telling the backend. The failed
    // asset ids and the time of the last switch are kept, as they outlive a session.
    nativeSphericalAssetId_.reset();
    nativeSphericalClipId_.reset();
    nativeSphericalSourceKind_.reset();
    nativeSphericalTextureId_.reset();
    nativeSphericalOpening_ = false;
    nativeSphericalLastViewport_.reset();
    nativeSphericalPendingViewport_.reset();
    nativeSphericalDeferredOpen_.reset();
    nativeSphericalPendingSeek_.reset();
    nativeSphericalLastSeekMs_.reset();
    nativeSphericalPlaying_.reset();
    // A seek may still be in flight. Its answer finds the pending slot and the deferred play empty
    // unless a new session has filled them.
    nativeSphericalSeekRunning_ = false;
    nativeSphericalPlayDeferred_ = false;
    nativeSphericalTransition_ = false;
    viewportLoopRunning_ = false;
    refreshRequested_ = false;
    nativeSphericalSeekNeeded_ = false;
    // Stops a tick that is already waiting; the next updateNativeTicker can then start a new one.
    ++tickerGeneration_;
    tickerRunning_ = false;
}

// Logs and clears the spherical session. Callers pass sendDispose as false when they deal with the
// backend themselves, as the composition takeover does with its single shared dispose. Unlike the
// flat counterpart it does not choose the player's renderer again.
void VideoWorkspaceState::disposeNativeSphericalPreview(const QString& reason, bool sendDispose) {
    // The kind as its type and value, or plain "null" without a session.
    const QString kind =
        nativeSphericalSourceKind_
            ? QStringLiteral("NativeSphericalPreviewSourceKind.") +
                  QString::fromLatin1(
                      nativeSphericalPreviewSourceKindName(*nativeSphericalSourceKind_).data(),
                      static_cast<qsizetype>(nativeSphericalPreviewSourceKindName(*nativeSphericalSourceKind_).size()))
            : QStringLiteral("null");
    logNativePreview(
        QStringLiteral("dispose spherical reason=%1 asset=%2 clip=%3 kind=%4 "
                       "texture=%5")
            .arg(reason, QString::fromStdString(nativeSphericalAssetId_.value_or("null")),
                 QString::fromStdString(nativeSphericalClipId_.value_or("null")), kind,
                 nativeSphericalTextureId_ ? QString::number(*nativeSphericalTextureId_) : QStringLiteral("null")));
    // Comes after the log line, which still needs the ids.
    clearSphericalFields();
    if (sendDispose && nativePreview_) {
        nativePreview_->dispose().onFailed([] {});
    }
}

// Drops both native sessions, including opens in progress, when the project changes. The returned
// future also completes normally if the backend's dispose fails, so a caller can wait for it
// without handling errors.
QFuture<void> VideoWorkspaceState::disposeNativePreviewsAtProjectBoundary() {
    const auto text = [](const std::optional<std::string>& value) {
        return QString::fromStdString(value.value_or("null"));
    };
    const auto number = [](const std::optional<int64_t>& value) {
        return value ? QString::number(*value) : QStringLiteral("null");
    };
    logNativePreview(QStringLiteral("dispose native project-boundary sphericalAsset=%1 sphericalTexture=%2 "
                                    "flatAsset=%3 flatTexture=%4")
                         .arg(text(nativeSphericalAssetId_), number(nativeSphericalTextureId_),
                              text(nativeFlatAssetId_), number(nativeFlatTextureId_)));
    clearSphericalFields();
    nativeFlatAssetId_.reset();
    nativeFlatTextureId_.reset();
    nativeFlatOpening_ = false;
    nativeFlatOpeningAssetId_.reset();
    nativeFlatLastSeekMs_.reset();
    nativeFlatPlaying_.reset();
    nativeFlatSeekNeeded_ = false;
    // The next project starts with the player's switch unknown, so the first renderer choice is
    // sent to the player.
    playerVideoDisabled_.reset();
    if (!nativePreview_) {
        return workspaceReadyFuture();
    }
    return nativePreview_->dispose().onFailed(this, [] {});
}

// ---- log ----------------------------------------------------------------------------------------------

QString nativePreviewLogTime(int64_t epochMicros) {
    // Rounds down for times before the epoch too, where plain division rounds towards zero. For -1
    // this gives millisecond -1 and 999 microseconds, so the remainder stays between 0 and 999.
    const int64_t millis = epochMicros >= 0 ? epochMicros / 1000 : (epochMicros - 999) / 1000;
    const int64_t micros = epochMicros - millis * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The remainder follows the milliseconds as three more digits: 1234567 microseconds end in
    // .234567. At exactly zero the text keeps three decimals.
    if (micros != 0) {
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    return text;
}

// Writes a timed line to the native preview log and repeats the message in the debug log. A logger
// supplied through the services takes precedence over the shared one.
void VideoWorkspaceState::logNativePreview(const QString& message) {
    static MapApiUsageLogger* shared = nullptr;
    MapApiUsageLogger* logger = services_.nativePreviewLog;
    if (!logger) {
        // Created on first use, so the log path is not looked up when a logger is supplied.
        if (!shared) {
            // One logger for every workspace, for the life of the process.
            shared = new MapApiUsageLogger(
                QDir(appDataSubdirectory(QStringLiteral("logs"))).filePath(QStringLiteral("native_preview.log")));
        }
        logger = shared;
    }
    const int64_t epochMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    logger->append(nativePreviewLogTime(epochMicros) + QLatin1Char(' ') + message);
    debugLog(QStringLiteral("[native-preview] ") + message);
}

}  // namespace orvelle
