// Preview path choice: the player's own video switch, the native flat session and the
// composition preview's callbacks.
#include <algorithm>
#include <cmath>
#include <utility>

#include "native_preview/model/method_channel_native_preview_backend.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

// Switches the player's video decoding off while a native session renders this asset or is about
// to, and on otherwise. Returns false without a player, after disposal, or when the player refuses
// the switch; true also when nothing had to change.
bool VideoWorkspaceState::applyRendererChoice(const MediaAsset* asset) {
    if (!player_ || disposed_) {
        return false;
    }
    bool off = false;
    // An eligible 360 asset turns the player's video off before any native session exists, so
    // openNativeSphericalPreview can call this ahead of its open.
    if (asset && isNativeSphericalEligible(*asset)) {
        off = true;
    } else {
        const std::optional<std::string> id = asset ? std::optional<std::string>(asset->assetId) : std::nullopt;
        // An open in flight already counts as the flat renderer, but just for the asset being
        // opened. For other assets the last branch decides, which needs a live texture of the same
        // asset.
        if (!nativeFlatFailed_ && (!asset || !asset->isSpherical()) && nativeFlatOpening_ &&
            id == nativeFlatOpeningAssetId_) {
            off = true;
        } else {
            off = nativeFlatTextureId_ && id == nativeFlatAssetId_;
        }
    }
    // An empty playerVideoDisabled_ equals neither true nor false, so resetting it elsewhere
    // forces the next call through to the player.
    if (playerVideoDisabled_ == off) {
        return true;
    }
    if (!player_->setVideoDecodeEnabled(!off)) {
        // After a refusal the player's state is unknown. Forgetting the cached value makes the
        // next call try again instead of returning early.
        playerVideoDisabled_.reset();
        return false;
    }
    playerVideoDisabled_ = off;
    followGpuAttemptMarker(off);
    if (off) {
        debugLog(QStringLiteral("Player video decode switched off: the %1 renders this video.")
                     .arg(asset && asset->isSpherical() ? QStringLiteral("native spherical preview")
                                                        : QStringLiteral("native flat preview")));
    }
    return true;
}

// Ends the flat session and gives the picture back to whatever suits the loaded clip.
// nativeFlatOpening_ and nativeFlatFailed_ are left alone, so a caller that has just marked a new
// open keeps its mark.
void VideoWorkspaceState::disposeNativeFlatPreview() {
    nativeFlatAssetId_.reset();
    nativeFlatTextureId_.reset();
    nativeFlatLastSeekMs_.reset();
    nativeFlatPlaying_.reset();
    nativeFlatSeekNeeded_ = false;
    if (nativePreview_) {
        nativePreview_->dispose().onFailed([] {});
    }
    // The session fields are already empty here, so the choice below no longer sees a flat
    // renderer, and the reset makes sure the switch is sent even if the cached value would match.
    playerVideoDisabled_.reset();
    applyRendererChoice(loadedClipAsset().get());
}

// Brings the flat session to this asset and position: opens one if needed, then seeks and matches
// play or pause. Requests that cannot or need not be served return a ready future and are not
// reported as errors.
QFuture<void> VideoWorkspaceState::switchToNativeFlatPreview(const MediaAsset::Ptr& asset, double sourceMs) {
    if (!asset || disposed_ || !nativePreview_ || !std::isfinite(sourceMs)) {
        return workspaceReadyFuture();
    }
    // 1.
    if (asset->isSpherical()) {
        // A 360 asset has no use for a flat session, so one left over from the previous clip goes
        // now.
        if (nativeFlatTextureId_) {
            disposeNativeFlatPreview();
        }
        return workspaceReadyFuture();
    }
    // The flag belongs to no particular asset: one failed open keeps further flat opens away for
    // as long as it stands.
    if (nativeFlatFailed_) {
        return workspaceReadyFuture();
    }
    // The playhead may have moved to another asset before this request arrived. With no asset at
    // the playhead the request still goes through.
    if (const MediaAsset::Ptr shown = previewAssetAtPlayhead(); shown && shown->assetId != asset->assetId) {
        return workspaceReadyFuture();
    }
    // One open runs at a time. A request for another asset is dropped here, not queued.
    if (nativeFlatOpening_) {
        // A scrub goes on while the file opens: its last position must not be lost.
        if (nativeFlatOpeningAssetId_ == asset->assetId) {
            nativeFlatWantedMs_ = sourceMs;
        }
        return workspaceReadyFuture();
    }
    // This value stays when the right session is already open, and tells the last step that
    // nothing is new.
    QFuture<bool> opened = QtFuture::makeReadyFuture(false);
    // 2.
    if (!(nativeFlatTextureId_ && nativeFlatAssetId_ == asset->assetId)) {
        // The fields must be set before the renderer choice, because applyRendererChoice reads
        // them to decide that the player's video goes off.
        const auto markOpening = [this, asset] {
            nativeFlatOpening_ = true;
            nativeFlatOpeningAssetId_ = asset->assetId;
            applyRendererChoice(asset.get());
        };
        // Marked before the old session goes, so that a loaded clip of the new asset keeps the
        // player's video off during the dispose. The dispose chooses for the loaded clip, which
        // can be another asset, so the choice is made again for this one afterwards.
        markOpening();
        if (nativeFlatTextureId_) {
            disposeNativeFlatPreview();
            markOpening();
        }
        // Later requests for this asset overwrite the value while the file opens; the last step
        // reads it once.
        nativeFlatWantedMs_ = sourceMs;
        if (nativeSphericalTextureId_) {
            // For a flat asset the hold applies just while a spherical seek is running; the other
            // hold reasons are passed over for flat assets.
            if (shouldHoldNativeSphericalFrame(asset.get())) {
                logNativePreview(QStringLiteral("hold spherical texture=%1 for flat asset=%2")
                                     .arg(*nativeSphericalTextureId_)
                                     .arg(QString::fromStdString(asset->assetId)));
                // No open was started, so the mark has to go. Left standing, it would turn away
                // the following requests as if an open were still in flight.
                nativeFlatOpening_ = false;
                nativeFlatOpeningAssetId_.reset();
                applyRendererChoice(loadedClipAsset().get());
                return workspaceReadyFuture();
            }
            // With false, only the workspace's spherical fields are cleared; no dispose call goes
            // to the backend before the flat open below.
            disposeNativeSphericalPreview(QStringLiteral("switch_to_native_flat"), false);
        }
        // 3.
        int width = static_cast<int>(std::max<int64_t>(1, asset->sourceWidth));
        int height = static_cast<int>(std::max<int64_t>(1, asset->sourceHeight));
        const int larger = std::max(width, height);
        // Shrinks the longer side to the limit and keeps the aspect ratio. With a limit of 1920,
        // for example, 3840x2160 gives a scale of 0.5 and 1920x1080. The floor of 2 keeps a very
        // narrow video from rounding down to nothing.
        if (larger > kFlatPreviewMaxSide) {
            const double scale = static_cast<double>(kFlatPreviewMaxSide) / larger;
            width = std::max(2, static_cast<int>(std::lround(width * scale)));
            height = std::max(2, static_cast<int>(std::lround(height * scale)));
        }
        // Without crash reporting an empty function stands in, so the final step can call
        // endActivity without a check.
        std::function<void()> endActivity =
            services_.crashReporting ? services_.crashReporting->beginActivity(DiagnosticActivity::nativePreviewOpen)
                                     : std::function<void()>([] {});
        const std::string assetId = asset->assetId;
        const QString sourcePath = QString::fromStdString(asset->filePath);
        opened =
            nativePreview_->openFlatVideo(asset->filePath, width, height, true)
                .then(this,
                      [this, assetId, sourcePath, width, height, asset](const NativePreviewFrame& frame) {
                          // Behind the crop box a flat session is shown even while the
                          // composition shows the timeline; anywhere else it would run unseen.
                          if (disposed_ || (compositionActive_ && !cropEditTarget())) {
                              if (!disposed_) {
                                  logNativePreview(
                                      QStringLiteral("dispose flat reason=composition_preview_active asset=%1 "
                                                     "texture=%2")
                                          .arg(QString::fromStdString(assetId))
                                          .arg(frame.textureId));
                              }
                              // The composition took over while the file was opening. This answer
                              // is the first moment the session can be closed, and its texture id
                              // is never stored, so nothing starts to show it.
                              nativePreview_->dispose().onFailed([] {});
                              return false;
                          }
                          // The ids are stored before the rebuild, so that it already finds the
                          // new session.
                          nativeFlatAssetId_ = assetId;
                          nativeFlatTextureId_ = frame.textureId;
                          rebuild();
                          debugLog(QStringLiteral("GLES native flat preview enabled: %1x%2 gpuSurface=true %3")
                                       .arg(width)
                                       .arg(height)
                                       .arg(sourcePath));
                          // With the opening mark gone, the choice now rests on the stored asset
                          // and texture ids and still comes out as off for this asset.
                          nativeFlatOpening_ = false;
                          nativeFlatOpeningAssetId_.reset();
                          applyRendererChoice(asset.get());
                          // The new session has had neither a seek nor a play state yet; values of
                          // the previous session would suppress the first ones.
                          nativeFlatLastSeekMs_.reset();
                          nativeFlatPlaying_.reset();
                          return true;
                      })
                .onCanceled([] { return false; })
                .onFailed(
                    this,
                    [this, asset, width, height] {
                        // 4.
                        const std::exception_ptr error = std::current_exception();
                        debugLog(QStringLiteral("GLES native flat preview failed: ") + workspaceErrorText(error));
                        // Raised before the choice below, which then ignores the opening mark.
                        // Together with the emptied switch cache this gets decoding turned on in
                        // the player again.
                        nativeFlatFailed_ = true;
                        nativeFlatOpening_ = false;
                        nativeFlatOpeningAssetId_.reset();
                        playerVideoDisabled_.reset();
                        // Stays "superseded" when the workspace is disposed or the playhead has
                        // left this asset; the player is then not switched for it here.
                        std::string fallback = "superseded";
                        if (!disposed_) {
                            rebuild();
                            const MediaAsset::Ptr shown = previewAssetAtPlayhead();
                            if (shown && shown->assetId == asset->assetId) {
                                fallback = applyRendererChoice(asset.get()) ? "mpv_enabled" : "mpv_enable_failed";
                            }
                        }
                        if (services_.crashReporting) {
                            FailureTags tags;
                            tags["preview_stage"] = "openFlatVideo";
                            tags["preview_fallback"] = fallback;
                            tags["preview_source_kind"] = "flat";
                            tags["preview_width"] = std::to_string(width);
                            tags["preview_height"] = std::to_string(height);
                            services_.crashReporting->captureFailure(error, {}, FailureOperation::preview, tags);
                        }
                        // The failure ends here: the steps below run as usual with "not just
                        // opened" instead of an exception.
                        return false;
                    })
                .then(this, [this, endActivity](bool justOpened) {
                    // Reached after success, cancellation and failure alike. It also clears the
                    // opening mark on the paths above that returned without doing so, such as the
                    // composition takeover.
                    endActivity();
                    nativeFlatOpening_ = false;
                    nativeFlatOpeningAssetId_.reset();
                    return justOpened;
                });
    }
    // 5.
    return opened.then(this, [this, asked = sourceMs](bool justOpened) {
        // Only the request that opened the session takes the remembered position. If it asked for
        // 1000 ms and a scrub reached 1400 ms during the open, the seek goes to 1400.
        const std::optional<double> wanted =
            justOpened ? std::exchange(nativeFlatWantedMs_, std::nullopt) : std::optional<double>();
        const double sourceMs = wanted.value_or(asked);
        // After a failed open there is no texture, so the seek and the playback sync are skipped.
        if (disposed_ || !nativeFlatTextureId_ || !nativePreview_) {
            return;
        }
        // While playing, ordinary requests do not seek, since that would interrupt the running
        // session. When paused, moves of up to 8 ms are ignored: after a seek to 1000, a request
        // for 1006 does nothing and one for 1009 seeks.
        if (justOpened || nativeFlatSeekNeeded_ ||
            (!isPlaying_ && (!nativeFlatLastSeekMs_ || std::abs(*nativeFlatLastSeekMs_ - sourceMs) > 8.0))) {
            nativeFlatSeekNeeded_ = false;
            nativeFlatLastSeekMs_ = sourceMs;
            nativePreview_->seek(sourceMs).onFailed(this, [] {});
        }
        // Forced after an open, so that the new session is told its state whatever was recorded
        // before.
        syncNativeFlatPlayback(shouldNativePlay(), justOpened);
    });
}

// Sends play or pause when the wanted state differs from the last one sent. An empty
// nativeFlatPlaying_ differs from both, so a new session gets its first command even without
// force.
void VideoWorkspaceState::syncNativeFlatPlayback(bool playing, bool force) {
    if (!nativeFlatTextureId_ || !nativePreview_ || disposed_) {
        return;
    }
    const bool wanted = shouldNativePlay(playing);
    if (!force && nativeFlatPlaying_ == wanted) {
        return;
    }
    nativeFlatPlaying_ = wanted;
    (wanted ? nativePreview_->play() : nativePreview_->pause()).onFailed(this, [] {});
}

// Closes the native sessions once the composition shows the picture. Both kinds clear their own
// fields first and share one dispose call at the end.
void VideoWorkspaceState::disposeNativePreviewsForComposition() {
    // An open still in flight is disposed (and logged) when its answer arrives.
    const bool spherical = nativeSphericalTextureId_.has_value();
    // A flat session behind the crop box is shown: it stays.
    const bool flat = nativeFlatTextureId_.has_value() && !cropEditTarget();
    if (spherical) {
        disposeNativeSphericalPreview(QStringLiteral("composition_preview_active"), false);
    }
    if (flat) {
        logNativePreview(QStringLiteral("dispose flat reason=composition_preview_active asset=%1 texture=%2")
                             .arg(QString::fromStdString(nativeFlatAssetId_.value_or("null")))
                             .arg(*nativeFlatTextureId_));
        // Cleared by hand, because disposeNativeFlatPreview would also choose the renderer again
        // and could start the player decoding.
        nativeFlatAssetId_.reset();
        nativeFlatTextureId_.reset();
        nativeFlatLastSeekMs_.reset();
        nativeFlatPlaying_.reset();
        nativeFlatSeekNeeded_ = false;
    }
    // The player's video switch stays as it is: the composition texture shows the picture, and a
    // player whose video was off for a native preview need not start decoding it now.
    if ((spherical || flat) && nativePreview_) {
        nativePreview_->dispose().onFailed([] {});
    }
}

// Starts the opening phase. It lasts until endProjectOpening, which settleProjectOpening calls
// once the media is ready and the composition has caught up.
void VideoWorkspaceState::beginProjectOpening() {
    projectOpening_ = true;
    projectOpeningMediaReady_ = false;
    rebuild();
}

void VideoWorkspaceState::projectMediaReady() {
    if (!projectOpening_ || disposed_) {
        return;
    }
    projectOpeningMediaReady_ = true;
    // A sync on its way to the new project, also when no rebuild has asked for one yet.
    if (compositionPreview_ && models_.project) {
        compositionPreview_->requestSync(*models_.project);
    }
    // Without a composition session, open or on its way, the phase ends right here.
    settleProjectOpening();
}

// Calling this twice is harmless. The flags are cleared even after disposal; only the rebuild is
// left out then.
void VideoWorkspaceState::endProjectOpening() {
    if (!projectOpening_) {
        return;
    }
    projectOpening_ = false;
    projectOpeningMediaReady_ = false;
    if (!disposed_) {
        rebuild();
    }
}

void VideoWorkspaceState::settleProjectOpening() {
    if (!projectOpening_ || !projectOpeningMediaReady_ || disposed_) {
        return;
    }
    if (compositionPreview_ && models_.project) {
        // An existing session must already show this project. Without one, it is enough that none
        // is coming, because there is nothing to wait for.
        const bool shownOrNone = compositionPreview_->session() ? compositionPreview_->showsProject(*models_.project)
                                                                : !compositionPreview_->sessionOnItsWay();
        if (!shownOrNone) {
            // The phase stays open, so this method has to be called again when the composition's
            // state changes.
            return;
        }
    }
    endProjectOpening();
}

// Hands picture, sound and playback over between the player and the composition session, in either
// direction.
void VideoWorkspaceState::handleCompositionPreviewActiveChanged(bool active) {
    if (disposed_) {
        return;
    }
    // Set before everything else, since native opens that answer later and the methods called
    // below go by it.
    compositionActive_ = active;
    if (active) {
        disposeNativePreviewsForComposition();
        if (player_) {
            // The player is paused and muted so that its sound does not run alongside the
            // composition's.
            player_->pause();
            player_->setVolume(0.0);
        }
        if (compositionPreview_) {
            // The workspace keeps volume from 0 to 100 and the session takes 0 to 1: 65 becomes
            // 0.65 and anything above 100 becomes 1.
            compositionPreview_->setVolume(std::clamp(volume_ / 100.0, 0.0, 1.0)).onFailed(this, [] {});
            // Playback the player had started goes on in the session that replaces it.
            if (isPlaying_ && !compositionPreview_->playWhenOpen()) {
                compositionPreview_->play().onFailed(this, [] {});
            }
        }
        rebuild();
        return;
    }
    applyVolumes();
    // The native sessions went when the session opened; the player shows the picture until the
    // next rebuild asks for one again.
    applyRendererChoice(loadedClipAsset().get());
    // Playback does not carry over to the player in this direction; it stops, and the project is
    // told.
    if (isPlaying_) {
        isPlaying_ = false;
        rebuild();
        if (models_.project) {
            models_.project->setPlaying(false);
        }
    }
    reloadTimelinePlaylistForEditedClips();
    delay(kCompositionReseekMs).then(this, [this] {
        // Checked again because the composition may have come back, or the workspace gone, during
        // the delay. The playhead is read now, not when the delay began, so moves made meanwhile
        // count.
        if (disposed_ || compositionActive_ || !models_.project) {
            return;
        }
        seekTimelineMs(models_.project->playheadMs()).onFailed(this, [] {});
        rebuild();
    });
}

// Takes the composition's clock as the playhead. ms is timeline time; the studio's source position
// is derived from it through the clip at that point.
void VideoWorkspaceState::handleCompositionPreviewPosition(double ms, bool playing) {
    ProjectState* project = models_.project;
    if (disposed_ || !project || !models_.studio || !std::isfinite(ms)) {
        return;
    }
    // The event that tells of the pause carries where the session's clock stopped, and so the
    // picture it holds: the playhead (and with it every readout over the picture) goes there,
    // rather than staying on the last position sent while playing, a tick earlier.
    bool pausedHere = false;
    // A change of state is handled before the position, and it is passed on once, since later
    // events carry the same value.
    if (playing != isPlaying_) {
        isPlaying_ = playing;
        rebuild();
        project->setPlaying(playing);
        if (playing) {
            project->setPreviewPlayheadMs(std::nullopt);
        }
        syncAudioPreview(ms, !playing, true);
        pausedHere = !playing;
    }
    // Positions sent while paused are ignored, except for the event that reports the pause itself.
    // A scrub or a preview playhead takes precedence over the session's clock.
    if ((!playing && !pausedHere) || scrubbing() || previewPlayhead()) {
        return;
    }
    const ActiveSample sample = activeSampleAt(ms);
    // In a gap there is no clip to map through, so the timeline position stands in for the source
    // position.
    const double source = sample.clip ? sample.sourceTimeMs : ms;
    models_.studio->setSourcePositionMs(source);
    writeProjectPlayhead(ms);
    setPlaybackPosition(std::round(source), ms, false);
    const int64_t at = now();
    lastPositionEventAt_ = at;
    // A pause's sound was already held at this position above.
    if (!pausedHere && (!lastAudioSyncAt_ || at - *lastAudioSyncAt_ >= kAudioSyncIntervalMs)) {
        // Sound is realigned at intervals, not on each position event. The first event finds no
        // earlier sync and realigns at once.
        lastAudioSyncAt_ = at;
        syncAudioPreview(ms, false);
    }
    publishThrottled();
}

}  // namespace orvelle
