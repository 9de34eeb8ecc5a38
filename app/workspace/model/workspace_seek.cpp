// Timeline playback: seeks, preview seeks, playlist jumps, play and pause.
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <memory>

#include "native_preview/model/method_channel_native_preview_backend.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

// Moves the timeline to a new time and keeps the playhead, the media player, the native preview
// and the audio preview in step, and also plays and pauses them. While a composition preview is
// active it takes seeks and pauses directly; otherwise a time is mapped to a clip, then to a
// playlist item, and the player jumps and seeks there in several delayed steps. Full seeks count
// up seekGeneration_ and preview seeks previewSeekGeneration_; each delayed step compares the
// number it captured with the live one and gives way if a newer seek has started. Preview seeks
// run one at a time through a loop.
QFuture<void> VideoWorkspaceState::seekTimelineMs(double ms) {
    ProjectState* project = models_.project;
    if (!project || disposed_ || !std::isfinite(ms)) {
        return workspaceReadyFuture();
    }
    if (compositionActive_ && compositionPreview_) {
        writeProjectPlayhead(ms);
        const ActiveSample sample = activeSampleAt(ms);
        // In a gap between clips there is no source time, so the timeline time stands in for it.
        const double source = sample.clip ? sample.sourceTimeMs : ms;
        if (models_.studio) {
            models_.studio->setSourcePositionMs(source);
        }
        setPlaybackPosition(std::round(source), ms);
        return compositionPreview_->seek(ms).then(this, [this, ms] { syncAudioPreview(ms, !isPlaying_, true); });
    }
    // 1.
    pendingPreviewSeekMs_.reset();
    // A preview seek still in flight now fails its own generation check, so it cannot move the
    // player after this seek has placed it.
    ++previewSeekGeneration_;
    const int generation = ++seekGeneration_;
    // Read before any step below pauses the player, because pausePlayback clears the playing state
    // and the answer would then be lost.
    const bool pausedSeek = paused();
    // Stays set until the seek ends or fails, and the delayed steps clear it only while their
    // generation is still the newest.
    pendingSeekMs_ = ms;
    writeProjectPlayhead(ms);
    // 2.
    const ActiveSample sample = activeSampleAt(ms);
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    // May run after a wait for the pause, when pendingSeekMs_ can already belong to a newer seek;
    // hence the generation check.
    const auto finishWithoutPlayer = [this, generation, ms] {
        if (generation == seekGeneration_) {
            pendingSeekMs_.reset();
            writeProjectPlayhead(ms);
        }
    };
    if (!sample.clip) {
        // With no clips at all, the loaded media is sought by timeline time. In a gap between
        // clips the player is left where it is.
        if (clips->empty()) {
            seekPlayerToMs(ms);
            QFuture<void> paused = pausedSeek ? pausePlayback() : workspaceReadyFuture();
            return paused.then(this, finishWithoutPlayer);
        }
        finishWithoutPlayer();
        return workspaceReadyFuture();
    }
    // 3. A clip without a playlist item (its file is missing) is never sought into: as in a gap,
    // only the playhead moves.
    const std::optional<int> clipIndex = sortedClipIndex(clips, sample.clip->clipId);
    const std::optional<int> item = clipIndex ? playlist_.itemForClip(*clipIndex) : std::nullopt;
    if (!item) {
        finishWithoutPlayer();
        // An overtaken seek may have left nativeSphericalTransition_ set, and its own endSeek call
        // no longer matches the generation, so this newer seek has to clear it.
        endSeek(generation, false);
        return workspaceReadyFuture();
    }
    const bool switching = *item != playlistIndex_;
    // The player gets whole milliseconds, while the viewport lookup later uses the exact time:
    // 1500.4 is sought as 1500, but the viewport is taken at 1500.4.
    const double target = std::round(sample.sourceTimeMs);
    const MediaAsset::Ptr asset = project->assetById(sample.clip->assetId);
    // 4.
    bool handOver = false;
    // A hand-over happens only while playing into another playlist item whose asset the native
    // preview can show. The transition flag then stays set until endSeek clears it and syncs
    // native playback.
    if (!pausedSeek && switching && asset && canUseNativeSphericalPreview(*asset)) {
        handOver = true;
        nativeSphericalTransition_ = true;
        nativeSphericalPlayDeferred_ = false;
        nativeSphericalPlaying_ = false;
        if (nativePreview_ && nativeSphericalTextureId_) {
            // The seek neither waits for this pause nor stops if it fails; the empty handler
            // swallows the error.
            nativePreview_->pause().onFailed(this, [] {});
        }
    }
    // 5.
    if (pausedSeek && !switching && asset && canUseNativeSphericalPreview(*asset)) {
        nativeSphericalSeekNeeded_ = true;
        nativeFlatSeekNeeded_ = true;
        setPlaybackPosition(target, ms);
        rebuild();
        writeProjectPlayhead(ms);
        requestNativeRefresh();
        // The future is dropped on purpose of the flow here: the caller gets a finished one while
        // the settle still runs. A newer seek stops it through the generation, and pausedSettle
        // handles its own failures.
        pausedSettle(generation, target);
        syncAudioPreview(ms, true, true);
        refreshPlayerVolume();
        endSeek(generation, false);
        return workspaceReadyFuture();
    }
    // 6 to 9.
    return seekOnPlayer(generation, ms, target, *item, switching, pausedSeek, handOver, sample.clip,
                        sample.sourceTimeMs);
}

// Runs as one chain: jump if the item changes, seek, seek again after a delay if it changed, pause
// and reseek if paused, then update the native preview, the playhead and the audio. A stale seek
// still walks the chain to its end, but its steps do nothing.
QFuture<void> VideoWorkspaceState::seekOnPlayer(int generation, double ms, double target, int item, bool switching,
                                                bool pausedSeek, bool handOver, VideoClip::Ptr clip, double sourceMs) {
    // The generation is captured by value and compared with the live member. If seek 7 is waiting
    // when seek 8 starts, seekGeneration_ is 8 and the remaining steps of 7 are skipped.
    const auto current = [this, generation] { return !disposed_ && generation == seekGeneration_; };
    // Every step after a wait first checks that no newer seek took over: a stale seek leaves the
    // player where the newer one put it.
    const auto seekIfCurrent = [this, current, target] {
        if (current() && player_) {
            player_->seek(target);
        }
    };
    QFuture<void> jumped = switching ? jumpToPlaylistIndex(item, current) : workspaceReadyFuture();
    // The step returns a future itself, so unwrap is needed to make the next step wait for the
    // inner delay and not just for the lambda to return.
    QFuture<void> chain = jumped
                              .then(this,
                                    [this, seekIfCurrent, switching, current] {
                                        // Without a switch the target is sought once. After a
                                        // switch it is sought right after the jump and once more
                                        // after kSeekSwitchSettleMs.
                                        seekIfCurrent();
                                        if (!switching || !current()) {
                                            return workspaceReadyFuture();
                                        }
                                        return delay(kSeekSwitchSettleMs).then(this, seekIfCurrent);
                                    })
                              .unwrap();
    QFuture<void> settled =
        chain
            .then(this, [this, pausedSeek, generation,
                         target] { return pausedSeek ? pauseAndReseek(generation, target) : workspaceReadyFuture(); })
            .unwrap();
    return settled
        .then(this,
              [this, current, generation, ms, target, pausedSeek, handOver, clip, sourceMs] {
                  if (!current()) {
                      return workspaceReadyFuture();
                  }
                  nativeSphericalSeekNeeded_ = true;
                  nativeFlatSeekNeeded_ = true;
                  setPlaybackPosition(target, ms);
                  QFuture<void> native = workspaceReadyFuture();
                  // handOver is set only for a seek made while playing, so it never meets
                  // pausedSeek: playing opens the native preview at the new clip, paused only asks
                  // for a refresh.
                  if (handOver && models_.studio && models_.project) {
                      const MediaAsset::Ptr asset = models_.project->assetById(clip->assetId);
                      const std::optional<SphericalViewport> viewport = viewportForClip(*clip, sourceMs);
                      if (asset && viewport) {
                          native = openNativeSphericalPreview(asset, *viewport, sourceMs, clip);
                      }
                  } else if (pausedSeek) {
                      requestNativeRefresh();
                  }
                  return native.then(this, [this, generation, ms, pausedSeek] {
                      // Opening the native preview can take a while, so the check is repeated;
                      // otherwise a stale seek would clear the pendingSeekMs_ of a newer one and
                      // write back its old playhead.
                      if (disposed_ || generation != seekGeneration_) {
                          return;
                      }
                      rebuild();
                      writeProjectPlayhead(ms);
                      pendingSeekMs_.reset();
                      syncAudioPreview(ms, pausedSeek, pausedSeek);
                      refreshPlayerVolume();
                  });
              })
        .unwrap()
        .then(this, [this, generation, handOver](QFuture<void> outcome) {
            // Taking the future as the argument lets this step run even when an earlier one threw;
            // a continuation without it would be skipped and the clean-up below with it.
            const bool failed = outcome.isValid() && [&outcome] {
                try {
                    // The future has already finished, so this does not block; it only rethrows a
                    // stored exception, which is how the failure is detected.
                    outcome.waitForFinished();
                    return false;
                } catch (...) {
                    return true;
                }
            }();
            if (failed && generation == seekGeneration_) {
                pendingSeekMs_.reset();
            }
            // Runs before the rethrow, so a failed seek does not leave the native transition flag
            // set.
            endSeek(generation, handOver);
            if (failed) {
                outcome.waitForFinished();  // propagates the failure to the caller
            }
        });
}

// Ends a hand-over and brings native playback in line with the current state. Does nothing without
// an open transition, and a call from an overtaken seek leaves the flag to the newer one.
void VideoWorkspaceState::endSeek(int generation, bool handedOver) {
    Q_UNUSED(handedOver);
    if (nativeSphericalTransition_ && generation == seekGeneration_ && !disposed_) {
        nativeSphericalTransition_ = false;
        syncNativeSphericalPlayback(shouldNativePlay(), true);
    }
}

// Pauses, waits kPausedSettleMs, seeks to the target again and pauses once more. The generation is
// checked after each wait, so an overtaken call sends no further seek or pause.
QFuture<void> VideoWorkspaceState::pauseAndReseek(int generation, double target) {
    const auto current = [this, generation] { return !disposed_ && generation == seekGeneration_; };
    return pausePlayback()
        .then(this,
              [this, current, target] {
                  if (!current()) {
                      return workspaceReadyFuture();
                  }
                  return delay(kPausedSettleMs)
                      .then(this,
                            [this, current, target] {
                                if (!current()) {
                                    return workspaceReadyFuture();
                                }
                                if (player_) {
                                    player_->seek(target);
                                }
                                // The pause follows the seek, so the last command the player gets
                                // here is a pause.
                                return pausePlayback();
                            })
                      .unwrap();
              })
        .unwrap();
}

// Seeks at once, then lets pauseAndReseek repeat it. The target is a time in the source, not on
// the timeline.
QFuture<void> VideoWorkspaceState::pausedSettle(int generation, double target) {
    const auto current = [this, generation] { return !disposed_ && generation == seekGeneration_; };
    if (player_) {
        player_->seek(target);
    }
    if (!current()) {
        return workspaceReadyFuture();
    }
    // The failure handler stands before the last step, so an error is reported and turned into a
    // normal finish, and pendingSeekMs_ is still cleared.
    return pauseAndReseek(generation, target)
        .onFailed(this,
                  [this, current] {
                      if (current()) {
                          reportPreviewFailure(QStringLiteral("Paused Insta360 timeline seek settle failed: "),
                                               std::current_exception());
                      }
                  })
        .then(this, [this, current] {
            if (current() && models_.project) {
                pendingSeekMs_.reset();
                // Writes the project's own playhead back because the target held here is a source
                // time and would put the playhead in the wrong place.
                writeProjectPlayhead(models_.project->playheadMs());
            }
        });
}

// The crash report is sent only while the state is alive and the service exists; the log line is
// written in either case.
void VideoWorkspaceState::reportPreviewFailure(const QString& line, std::exception_ptr error) {
    if (!disposed_ && services_.crashReporting) {
        services_.crashReporting->captureFailure(error, {}, FailureOperation::preview);
    }
    debugLog(line + workspaceErrorText(error));
}

// Starts a jump and waits for the player to report the item or for kJumpWaitMs to pass, whichever
// comes first, then records the index and waits kJumpSettleMs. An empty current function counts as
// still valid.
QFuture<void> VideoWorkspaceState::jumpToPlaylistIndex(int item, std::function<bool()> current) {
    if (!player_ || disposed_) {
        return workspaceReadyFuture();
    }
    // Shared because both the signal handler and the timer hold it after this function returns,
    // and a QPromise cannot be copied.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Signal and timer may both fire; this flag lets only the first finish the promise.
    auto settled = std::make_shared<bool>(false);
    const auto settle = [promise, settled] {
        if (!*settled) {
            *settled = true;
            promise->finish();
        }
    };
    *connection = connect(player_.get(), &MediaPlayer::playlistIndexChanged, this, [settle, item](int index) {
        if (index == item) {
            settle();
        }
    });
    // A counter and not a flag, because jumps can overlap: with two under way it is 2, and the end
    // of the first leaves 1.
    ++jumpsInFlight_;
    // The signal is connected before the jump, so a change reported during the call itself is not
    // missed.
    player_->jump(item);
    delay(kJumpWaitMs).then(this, settle);
    return promise->future()
        .then(this,
              [this, item, current] {
                  // A jump that a newer seek overtook leaves the index and the loaded clip to it.
                  if (disposed_ || (current && !current())) {
                      return workspaceReadyFuture();
                  }
                  playlistIndex_ = item;
                  applyLoadedClip(item);
                  return delay(kJumpSettleMs);
              })
        .unwrap()
        .then(this, [this, connection](QFuture<void> outcome) {
            // Reached after success, after being overtaken and after an exception alike, so the
            // connection is dropped and the counter balanced each time. Only then is a failure
            // rethrown.
            QObject::disconnect(*connection);
            --jumpsInFlight_;
            outcome.waitForFinished();
        });
}

// Clamps to the loaded media: with a duration of 5000, 7200.4 becomes 5000 and -20 becomes 0.
// Without a known duration nothing is sought.
void VideoWorkspaceState::seekPlayerToMs(double ms) {
    if (player_ && mediaDurationMs_ > 0.0) {
        player_->seek(std::round(std::clamp(ms, 0.0, mediaDurationMs_)));
    }
}

// While scrubbing the real playhead moves; otherwise only the preview playhead does. On the player
// route the returned future is finished at once and does not wait for the picture.
QFuture<void> VideoWorkspaceState::requestTimelinePreviewSeek(double ms) {
    ProjectState* project = models_.project;
    if (!project || disposed_ || !std::isfinite(ms)) {
        return workspaceReadyFuture();
    }
    if (project->scrubbing()) {
        writeProjectPlayhead(ms);
    } else {
        project->setPreviewPlayheadMs(ms);
    }
    if (compositionActive_ && compositionPreview_) {
        return compositionPreview_->seek(ms).then(this, [this, ms] { syncAudioPreview(ms, true, true); });
    }
    pendingPreviewSeekMs_ = ms;
    runPreviewSeekLoop();
    return workspaceReadyFuture();
}

// Handles one target at a time. If 200 and then 300 are requested while 100 is being applied, 300
// overwrites 200 and runs next.
void VideoWorkspaceState::runPreviewSeekLoop() {
    if (previewSeekLoopRunning_ || disposed_ || !pendingPreviewSeekMs_) {
        return;
    }
    previewSeekLoopRunning_ = true;
    const double ms = *pendingPreviewSeekMs_;
    // Emptied before the seek starts, because applyPreviewSeek reads a set value as a newer target
    // and gives up.
    pendingPreviewSeekMs_.reset();
    const int generation = ++previewSeekGeneration_;
    // Takes the future so that it also runs after an exception; otherwise previewSeekLoopRunning_
    // would stay true and block later preview seeks.
    applyPreviewSeek(generation, ms).then(this, [this](QFuture<void> outcome) {
        Q_UNUSED(outcome);
        previewSeekLoopRunning_ = false;
        // A target that arrived meanwhile runs next; only the newest one is kept.
        runPreviewSeekLoop();
    });
}

// Picks the cheapest way to show the time: hold the open texture, move only the native preview, or
// jump and seek the player. A gap changes nothing here.
QFuture<void> VideoWorkspaceState::applyPreviewSeek(int generation, double ms) {
    ProjectState* project = models_.project;
    if (generation != previewSeekGeneration_ || !project || disposed_) {
        return workspaceReadyFuture();
    }
    const ActiveSample sample = activeSampleAt(ms);
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    const std::optional<int> clipIndex = sample.clip ? sortedClipIndex(clips, sample.clip->clipId) : std::nullopt;
    if (!clipIndex) {
        return workspaceReadyFuture();
    }
    const bool pausedSeek = paused();
    const std::optional<int> item = playlist_.itemForClip(*clipIndex);
    const MediaAsset::Ptr asset = project->assetById(sample.clip->assetId);
    const MediaAsset::Ptr loadedAsset = loadedClipAsset();
    // Gives no kind for a missing or flat asset, so the comparison below applies only when both
    // assets are spherical. Spherical assets that match neither named kind count as originalInsv.
    const auto kindOf = [](const MediaAsset::Ptr& of) -> std::optional<NativeSphericalPreviewSourceKind> {
        if (!of || !of->isSpherical()) {
            return std::nullopt;
        }
        if (of->spherical && of->spherical->kind == SphericalSourceKind::stitchedEquirectangular) {
            return NativeSphericalPreviewSourceKind::stitchedEquirectangular;
        }
        if (of->spherical && of->spherical->kind == SphericalSourceKind::goproMaxRaw) {
            return NativeSphericalPreviewSourceKind::goproMaxRaw;
        }
        return NativeSphericalPreviewSourceKind::originalInsv;
    };
    // Uses the preview counter, which seekTimelineMs also counts up on the player route, so a full
    // seek ends a running preview seek too.
    const auto current = [this, generation] { return !disposed_ && generation == previewSeekGeneration_; };
    const bool onLoadedItem = item && *item == playlistIndex_;
    if (scrubbing() && kindOf(asset) && kindOf(loadedAsset) && kindOf(asset) != kindOf(loadedAsset) && !onLoadedItem) {
        // Scrubbing across two kinds of 360 source: the open texture is held, nothing is sought.
        if (current()) {
            setPlaybackPosition(sample.sourceTimeMs, ms, false);
            rebuild();
        }
        return workspaceReadyFuture();
    }
    // The native preview already has this very asset and clip open, so the viewport and source
    // time are moved directly, without a jump or a player seek.
    if (scrubbing() && onLoadedItem && asset && nativeSphericalAssetId_ == asset->assetId &&
        nativeSphericalClipId_ == sample.clip->clipId && !nativeSphericalOpening_ &&
        canUseNativeSphericalPreview(*asset)) {
        if (const std::optional<SphericalViewport> viewport = viewportForClip(*sample.clip, sample.sourceTimeMs)) {
            applyNativeViewport(*viewport);
        }
        seekNativeSpherical(sample.sourceTimeMs);
        setPlaybackPosition(sample.sourceTimeMs, ms);
        if (current()) {
            rebuild();
        }
        return workspaceReadyFuture();
    }
    if (!item) {
        // No playlist item for this clip: only the playhead moved.
        return workspaceReadyFuture();
    }
    QFuture<void> jump = onLoadedItem ? workspaceReadyFuture() : jumpToPlaylistIndex(*item, current);
    const double source = sample.sourceTimeMs;
    return jump
        .then(this,
              [this, current, source, ms, pausedSeek] {
                  // The generation changes only when the loop starts the next target, not when one
                  // is requested. The pending value is therefore checked too, so this seek ends
                  // early and the newer one starts sooner.
                  if (!current() || pendingPreviewSeekMs_) {
                      return workspaceReadyFuture();
                  }
                  if (player_) {
                      player_->seek(source);
                  }
                  QFuture<void> paused = pausedSeek ? pausePlayback() : workspaceReadyFuture();
                  return paused.then(this, [this, current, source, ms, pausedSeek] {
                      if (!current() || pendingPreviewSeekMs_) {
                          return;
                      }
                      nativeSphericalSeekNeeded_ = true;
                      nativeFlatSeekNeeded_ = true;
                      setPlaybackPosition(source, ms);
                      rebuild();
                      // While scrubbing on this route the audio preview is left alone.
                      if (!scrubbing()) {
                          syncAudioPreview(ms, pausedSeek, true);
                      }
                  });
              })
        .unwrap();
}

// Pauses the composition, the project state and the player together. The returned future stands
// only for the composition's pause, whose failure is swallowed; without a composition it is
// already finished.
QFuture<void> VideoWorkspaceState::pausePlayback() {
    if (disposed_) {
        return workspaceReadyFuture();
    }
    QFuture<void> composition = workspaceReadyFuture();
    if (compositionActive_ && compositionPreview_) {
        composition = compositionPreview_->pause().onFailed(this, [] {});
    }
    if (models_.project) {
        models_.project->setPlaying(false);
    }
    if (isPlaying_) {
        isPlaying_ = false;
        rebuild();
    }
    if (player_) {
        player_->pause();
    }
    return composition;
}

QFuture<void> VideoWorkspaceState::togglePlayPause() {
    if (disposed_) {
        return workspaceReadyFuture();
    }
    // An active composition keeps its own playing state, so isPlaying_ counts only on the player
    // route.
    const bool playing = compositionActive_ && compositionPreview_ ? compositionPreview_->playing() : isPlaying_;
    if (!playing && playheadAtVideoEnd()) {
        // Playing from the end would stop again at once, and the press would do nothing at all:
        // the playback starts over from the beginning.
        return seekTimelineMs(0.0)
            .then(this, [this] { return disposed_ ? workspaceReadyFuture() : playOrPause(); })
            .unwrap();
    }
    return playOrPause();
}

// An empty project has an end of 0 and is never at its end. With an end of 10000, the result is
// true from 10000 minus kVideoEndToleranceMs onward.
bool VideoWorkspaceState::playheadAtVideoEnd() const {
    if (!models_.project) {
        return false;
    }
    const double end = models_.project->videoEndMs();
    // The composition rests a hair before the end, where it still draws the last frame.
    return end > 0.0 && models_.project->playheadMs() >= end - kVideoEndToleranceMs;
}

// Toggles whichever source is in charge. On the player route it only commands the player and
// leaves isPlaying_ alone, unlike pausePlayback.
QFuture<void> VideoWorkspaceState::playOrPause() {
    if (compositionActive_ && compositionPreview_) {
        return compositionPreview_->playing() ? compositionPreview_->pause() : compositionPreview_->play();
    }
    bool play = !isPlaying_;
    if (compositionPreview_ && compositionPreview_->sessionOnItsWay()) {
        // The session that takes the picture over is still opening (a project just opened) and
        // pauses the player when it does: the press is kept for it as well.
        play = !isPlaying_ && !compositionPreview_->playWhenOpen();
        (play ? compositionPreview_->play() : compositionPreview_->pause()).onFailed(this, [] {});
    }
    // Checked after the session was told, so a press made before any media is loaded still reaches
    // the composition.
    if (!loadedMediaPath_ || !player_) {
        return workspaceReadyFuture();
    }
    if (play) {
        player_->play();
    } else {
        player_->pause();
    }
    return workspaceReadyFuture();
}

}  // namespace orvelle
