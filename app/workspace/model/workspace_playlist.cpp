// Timeline playback: the playlist, the clip switch, rebuilds after edits and clip removal.
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

namespace {

// The model ignores playhead moves under this; one at least this large was a real move.
constexpr double kPlayheadMoveMs = 0.5;

}  // namespace

QString workspaceErrorText(std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so it is answered first. Rethrowing is how the
    // stored exception's type and text are reached.
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Stops what is playing, waits for the player to settle, then sets the player up and opens the
// list. The future finishes after the list was handed over, so callers seek in its continuation.
QFuture<void> VideoWorkspaceState::openTimelinePlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex,
                                                        bool play) {
    if (!player_ || disposed_) {
        return workspaceReadyFuture();
    }
    player_->pause();
    stopPlayerMedia();
    // The items are captured by value because the caller's list may be replaced during the wait.
    // The player and the disposed flag are tested again for the same reason.
    return delay(kOpenSettleMs).then(this, [this, items, startIndex, play] {
        if (disposed_ || !player_) {
            return;
        }
        const auto clearFilters = [this] {
            // If the player refuses the command, the filter property is emptied directly instead.
            if (!player_->runCommand({QStringLiteral("vf"), QStringLiteral("clr"), QString()})) {
                player_->setPlayerProperty(QStringLiteral("vf"), QString());
            }
        };
        // The player's own rotation is switched off before the file loads, so the picture is not
        // turned by the file's metadata.
        player_->setPlayerProperty(QStringLiteral("video-rotate"), QStringLiteral("no"));
        clearFilters();
        player_->setPlayerProperty(QStringLiteral("hwdec"),
                                   decodeDecision_.useHardwareDecode ? QStringLiteral("vaapi") : QStringLiteral("no"));
        clearFilters();
        // The last item holds its last frame instead of ending playback into an empty player.
        player_->setPlayerProperty(QStringLiteral("keep-open"), QStringLiteral("yes"));
        armGpuAttemptMarker();
        decodeDiagnosticsDone_ = false;
        playerHoldsMedia_ = true;
        player_->openPlaylist(items, startIndex, play);
        // Recorded as the list the player now holds; updateTimelinePlaylist compares the next list
        // with this one item by item.
        playerItems_ = items;
    });
}

// Changes the open playlist in place where it can, and otherwise opens a new one. An unchanged
// list only costs a pause and a jump.
QFuture<void> VideoWorkspaceState::updateTimelinePlaylist(const std::vector<PlayerPlaylistItem>& items,
                                                          int startIndex) {
    // Beyond this many changed items a new playlist is as quick as the changes one by one.
    constexpr std::size_t kMostReplacedItems = 16;
    // Items are matched by index, so a list of another length, or a player whose list is not
    // known, cannot be compared.
    if (!player_ || disposed_ || !playerItems_ || playerItems_->size() != items.size()) {
        return openTimelinePlaylist(items, startIndex);
    }
    std::vector<int> changed;
    // The indexes come out in rising order, so the first is the lowest. With item 3 playing,
    // changes at 5 and 9 are replaced one by one, while a change at 2 forces a new open.
    // Collecting stops at 17, which is already too many.
    for (std::size_t index = 0; index < items.size() && changed.size() <= kMostReplacedItems; ++index) {
        if ((*playerItems_)[index] != items[index]) {
            changed.push_back(static_cast<int>(index));
        }
    }
    // The item playing is loaded anew only by opening (its start offset applies as it loads), and
    // an item replaced before it would shift its index for a moment, which reads as a clip switch.
    if (changed.size() > kMostReplacedItems || (!changed.empty() && changed.front() <= playlistIndex_)) {
        return openTimelinePlaylist(items, startIndex);
    }
    for (const int index : changed) {
        if (!player_->replacePlaylistItem(index, items[static_cast<std::size_t>(index)])) {
            // The player's list is not known any more past a refusal: it is opened anew.
            return openTimelinePlaylist(items, startIndex);
        }
        (*playerItems_)[static_cast<std::size_t>(index)] = items[static_cast<std::size_t>(index)];
    }
    player_->pause();
    player_->jump(startIndex);
    return workspaceReadyFuture();
}

// Opens the playlist on the clip under the playhead. The loaded clip's facts are applied before
// the seek, so the player's positions are read against the right clip.
QFuture<void> VideoWorkspaceState::openTimelinePlaylistAtPlayhead(bool play) {
    ProjectState* project = models_.project;
    if (!project || disposed_) {
        return workspaceReadyFuture();
    }
    playlist_ = buildTimelinePlaylist(*project);
    if (playlist_.items.empty()) {
        return workspaceReadyFuture();
    }
    const double target = project->playheadMs();
    const ActiveSample sample = activeSampleAt(target);
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    int item = 0;
    double source = 0.0;
    std::optional<int> clipIndex = sample.clip ? sortedClipIndex(clips, sample.clip->clipId) : std::nullopt;
    // A gap, or a clip without a playable file, has no item to start on; the first playable clip
    // is used then, from its in point.
    if (clipIndex && playlist_.itemForClip(*clipIndex)) {
        item = *playlist_.itemForClip(*clipIndex);
        source = std::round(sample.sourceTimeMs);
    } else {
        source = std::round((*clips)[static_cast<std::size_t>(*playlist_.clipForItem(0))]->sourceInMs);
    }
    preparingPreview_ = true;
    // Each seek or open that raises this counter makes older continuations stale. The continuation
    // below clears the preparing flag in any case, then stops if its number is no longer the
    // latest.
    const int generation = ++seekGeneration_;
    return openTimelinePlaylist(playlist_.items, item, play).then(this, [this, item, source, generation] {
        preparingPreview_ = false;
        if (disposed_ || generation != seekGeneration_) {
            return;
        }
        playlistIndex_ = item;
        applyLoadedClip(item);
        player_->seek(source);
        applyVolumes();
        rebuild();
    });
}

// Makes the clip behind a playlist item the loaded one: renderer, studio facts, telemetry and
// position all follow it. It does not move the player; callers seek afterwards if they need to.
void VideoWorkspaceState::applyLoadedClip(int item) {
    ProjectState* project = models_.project;
    if (disposed_ || !project) {
        return;
    }
    const std::optional<int> clipIndex = playlist_.clipForItem(item);
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    // The playlist may have been built from an earlier state of the timeline, so its clip index is
    // checked against the present clips.
    if (!clipIndex || *clipIndex >= static_cast<int>(clips->size())) {
        return;
    }
    const VideoClip::Ptr clip = (*clips)[static_cast<std::size_t>(*clipIndex)];
    const MediaAsset::Ptr asset = project->assetById(clip->assetId);
    if (!asset) {
        return;
    }
    loadedClipId_ = clip->clipId;
    loadedMediaPath_ = QString::fromStdString(asset->filePath);
    applyRendererChoice(asset.get());
    // Compared with what the studio shows now, before it takes the new clip's facts.
    scheduleClipVisualSwitch(*asset, *clip);
    if (StudioState* studio = models_.studio) {
        studio->applyVideoInfo(*asset, *clip);
        studio->setLoadedVideoPath(loadedMediaPath_);
    }
    if (models_.telemetry) {
        models_.telemetry->activateCachedDataset(QString::fromStdString(asset->assetId), false);
    }
    // The crop still loop only parks the player on the crop clip: the playhead stays where it is.
    const bool underway =
        pendingSeekMs_ || pendingPreviewSeekMs_ || previewPlayhead() || scrubbing() || cropStillRefreshRunning_;
    // A plain clip switch starts at the clip's start. During a seek that start would be wrong:
    // when a seek to 42000 enters a clip starting at 40000, 42000 is shown and the project's
    // playhead is not written.
    double shown = clip->timelineStartMs;
    if (underway) {
        // A preview position wins over a pending seek, and that wins over the project's playhead.
        // A pending preview seek alone shows the clip's start but still leaves the project's
        // playhead unwritten.
        shown = previewPlayhead()                          ? *previewPlayhead()
                : pendingSeekMs_                           ? *pendingSeekMs_
                : scrubbing() || cropStillRefreshRunning_ ? project->playheadMs()
                                                           : clip->timelineStartMs;
    } else {
        writeProjectPlayhead(clip->timelineStartMs);
    }
    // The first value is a position in the source file, the second a place on the timeline.
    setPlaybackPosition(std::round(clip->sourceInMs), shown);
    // Both native previews have to seek again, as their last position belonged to the clip before.
    nativeSphericalSeekNeeded_ = true;
    nativeFlatSeekNeeded_ = true;
    if (isPlaying_) {
        refreshPlayerVolume();
    }
    // The guard is for switches that no seek or drag caused; with one of those under way the
    // target is already known.
    if (!pendingSeekMs_ && !previewPlayhead() && !scrubbing()) {
        armReseekGuard(clip->clipId);
    }
    rebuild();
}

// The returned future is finished at once: it tells that the rebuild was asked for, not that it
// ran.
QFuture<void> VideoWorkspaceState::reloadTimelinePlaylistForEditedClips() {
    playlistDirty_ = true;
    schedulePlaylistRebuild();
    return workspaceReadyFuture();
}

void VideoWorkspaceState::schedulePlaylistRebuild() {
    const bool projectPlaying = models_.project && models_.project->playing();
    // No timer starts while playback or another rebuild is busy. The dirty flag stays set, so a
    // later call can still do the work.
    if (disposed_ || playlistRebuildRunning_ || preparingPreview_ || isPlaying_ || projectPlaying) {
        return;
    }
    // Only the newest timer acts. Three edits in quick succession give three successive numbers;
    // the first two timers find a newer one and do nothing, so one rebuild serves all three.
    const int generation = ++rebuildTimerGeneration_;
    delay(kRebuildDelayMs).then(this, [this, generation] {
        if (!disposed_ && generation == rebuildTimerGeneration_) {
            rebuildPlaylist();
        }
    });
}

// Builds the playlist from the edited clips and puts the player back at the same timeline place,
// paused. The playhead is held as a pending seek until the player has caught up.
QFuture<void> VideoWorkspaceState::rebuildPlaylist() {
    ProjectState* project = models_.project;
    // The same tests as when the timer was set, since playback or a preview may have begun during
    // the delay.
    if (!playlistDirty_ || playlistRebuildRunning_ || preparingPreview_ || isPlaying_ || !project ||
        project->playing()) {
        return workspaceReadyFuture();
    }
    const VideoClipList& clips = project->resolver().sortedVideoClips();
    TimelinePlaylist playlist = buildTimelinePlaylist(*project);
    // A timeline with a clip whose file is missing stays dirty until it is relinked.
    if (clips->empty() || !playlist.everyClipPlayable()) {
        return workspaceReadyFuture();
    }
    // Cleared before the work starts, so an edit made while it runs sets it again and the last
    // step schedules another round.
    playlistDirty_ = false;
    playlistRebuildRunning_ = true;
    const int generation = ++seekGeneration_;
    const double end = timelineEndMsNow();
    // A playhead beyond a shortened timeline comes back to its end. The inner maximum keeps the
    // upper bound from falling below zero, which clamp does not allow.
    const double target = std::clamp(project->playheadMs(), 0.0, std::max(0.0, end));
    const ActiveSample sample = activeSampleAt(target);
    // The last clip is the answer when neither a clip under the target nor one after it is found.
    int clipIndex = static_cast<int>(clips->size()) - 1;
    if (sample.clip) {
        clipIndex = sortedClipIndex(clips, sample.clip->clipId).value_or(clipIndex);
    } else {
        // In a gap the next clip is taken. With clips at 0 to 5000 and 8000 to 10000, a target of
        // 6000 picks the second one and leaves the source at its in point.
        for (std::size_t index = 0; index < clips->size(); ++index) {
            if ((*clips)[index]->timelineStartMs >= target) {
                clipIndex = static_cast<int>(index);
                break;
            }
        }
    }
    const VideoClip::Ptr& clip = (*clips)[static_cast<std::size_t>(clipIndex)];
    double source = clip->sourceInMs;
    // Inside the clip the sample gives the source time. At or past the clip's end the out point is
    // used, so the last frame is shown.
    if (sample.clip == clip) {
        source = sample.sourceTimeMs;
    } else if (target >= clip->timelineStartMs + clip->durationMs()) {
        source = clip->sourceOutMs;
    }
    source = std::round(source);
    // Every clip was found playable above, so this lookup has a value. It is read before the
    // playlist is moved away.
    const int item = *playlist.itemForClip(clipIndex);
    playlist_ = std::move(playlist);
    // Set before the list is updated, so that applyLoadedClip shows this target and does not send
    // the playhead to the clip's start.
    pendingSeekMs_ = target;
    return updateTimelinePlaylist(playlist_.items, item)
        .then(this,
              [this, item, source, target, generation] {
                  if (disposed_) {
                      return workspaceReadyFuture();
                  }
                  playlistIndex_ = item;
                  applyLoadedClip(item);
                  // A newer seek has raised the counter by now and owns the player's position.
                  if (generation == seekGeneration_ && player_) {
                      player_->seek(source);
                  }
                  // The target is written only after the pause has finished, and the pending seek
                  // is cleared last, so that position handling sees it until the playhead is in
                  // place.
                  return pausePlayback().then(this, [this, source, target, generation] {
                      if (disposed_ || generation != seekGeneration_) {
                          return;
                      }
                      setPlaybackPosition(source, target);
                      rebuild();
                      writeProjectPlayhead(target);
                      pendingSeekMs_.reset();
                  });
              })
        .unwrap()
        .onFailed(this,
                  [this, generation] {
                      // A failed rebuild clears the pending seek only if it is still its own;
                      // otherwise it belongs to a newer seek.
                      if (generation == seekGeneration_) {
                          pendingSeekMs_.reset();
                      }
                  })
        .then(this, [this] {
            // The failure handler above turns an error into a normal result, so this step runs
            // after both outcomes and the running flag cannot stay set after an error.
            playlistRebuildRunning_ = false;
            if (playlistDirty_) {
                schedulePlaylistRebuild();
            }
        });
}

// Pauses, deletes the clip, then reopens the playlist on the clip to show. What happens to the
// playhead depends on whether the removed clip was loaded, stood before the loaded one, or came
// after it.
QFuture<void> VideoWorkspaceState::removeClip(const std::string& clipId) {
    ProjectState* project = models_.project;
    if (disposed_ || !project) {
        return workspaceReadyFuture();
    }
    // The old order is kept by value, and the sorted clips are read again after the deletion.
    const VideoClipList before = project->resolver().sortedVideoClips();
    const std::optional<int> removedIndex = sortedClipIndex(before, clipId);
    if (!removedIndex) {
        return workspaceReadyFuture();
    }
    const VideoClip::Ptr removed = (*before)[static_cast<std::size_t>(*removedIndex)];
    const bool removedWasLoaded = loadedClipId_ == clipId;
    // Starts as they were before the edit: a ripple may move the later clips up.
    std::map<std::string, double> startsBefore;
    for (const VideoClip::Ptr& clip : *before) {
        startsBefore[clip->clipId] = clip->timelineStartMs;
    }
    // The deletion's result goes straight to the telemetry clean-up, so both happen in one step on
    // either path below.
    const auto forget = [this, project, clipId] { forgetTelemetryOfUnusedAssets(project->deleteVideoClip(clipId)); };
    const auto closeEmpty = [this] {
        loadedClipId_.reset();
        playlistIndex_ = 0;
        setPlaybackPosition(0.0, 0.0);
    };
    // Removing the only clip leaves nothing to show, so the deletion comes first and the video is
    // closed after the pause.
    if (before->size() == 1) {
        forget();
        closeEmpty();
        return pausePlayback().then(this, [this] { return closeVideo(); }).unwrap();
    }
    // Read before the pause, which may change it; a loaded clip that survives is sought back to
    // this source position.
    const double positionBefore = positionMs_;
    return pausePlayback()
        .then(
            this,
            [this, project, forget, closeEmpty, removedWasLoaded, removed, startsBefore, positionBefore, removedIndex] {
                if (disposed_) {
                    return workspaceReadyFuture();
                }
                // Read again here, because the loaded clip may have changed while the pause was
                // under way.
                const std::optional<std::string> loadedBefore = loadedClipId_;
                const double playheadBefore = project->playheadMs();
                forget();
                const VideoClipList& clips = project->resolver().sortedVideoClips();
                // Another edit during the pause may have taken the remaining clips.
                if (clips->empty()) {
                    closeEmpty();
                    return closeVideo();
                }
                TimelinePlaylist playlist = buildTimelinePlaylist(*project);
                if (playlist.items.empty()) {
                    return workspaceReadyFuture();
                }
                // The removed clip's old index now names the clip that followed it. With three
                // clips, removing index 1 shows the former third; removing index 2 is cut back to
                // 1, the new last clip.
                int showIndex = removedWasLoaded
                                    ? *removedIndex
                                    : (loadedBefore ? sortedClipIndex(clips, *loadedBefore).value_or(0) : 0);
                showIndex = std::min(showIndex, static_cast<int>(clips->size()) - 1);
                // The item is the number of playable clips before the shown one.
                int item = 0;
                // With items 0, none and 1 for three clips, clip 2 counts one playable clip before
                // it and gets item 1. Clip 1, which has no file, also gets item 1, and the lookup
                // below then moves the shown clip to 2.
                for (int index = 0; index < showIndex; ++index) {
                    item += playlist.itemOfClip[static_cast<std::size_t>(index)] >= 0 ? 1 : 0;
                }
                item = std::clamp(item, 0, static_cast<int>(playlist.items.size()) - 1);
                // A clip whose file is missing has no item: the loaded clip is the one the player
                // is put on, so that its positions are read against the right clip.
                showIndex = playlist.clipForItem(item).value_or(showIndex);
                const VideoClip::Ptr shown = (*clips)[static_cast<std::size_t>(showIndex)];
                const MediaAsset::Ptr asset = project->assetById(shown->assetId);
                if (!asset) {
                    return workspaceReadyFuture();
                }
                playlist_ = std::move(playlist);
                playlistIndex_ = item;
                loadedClipId_ = shown->clipId;
                loadedMediaPath_ = QString::fromStdString(asset->filePath);
                applyRendererChoice(asset.get());
                if (StudioState* studio = models_.studio) {
                    studio->setLoadedVideoPath(loadedMediaPath_);
                    studio->applyVideoInfo(*asset, *shown);
                }
                if (models_.telemetry) {
                    models_.telemetry->activateCachedDataset(QString::fromStdString(asset->assetId), false);
                }
                // A newly shown clip starts at its in point; one that was loaded before keeps its
                // place in the source.
                const double position = removedWasLoaded ? shown->sourceInMs : positionBefore;
                const int generation = ++seekGeneration_;
                return openTimelinePlaylist(playlist_.items, item)
                    .then(this,
                          [this, project, shown, asset, position, removedWasLoaded, removed, startsBefore, generation,
                           playheadBefore] {
                              if (disposed_) {
                                  return workspaceReadyFuture();
                              }
                              // The seek is skipped if a newer one started during the opening, but
                              // the playhead is still brought up to date below.
                              if (player_ && generation == seekGeneration_) {
                                  player_->seek(position);
                              }
                              if (removedWasLoaded) {
                                  setPlaybackPosition(position, shown->timelineStartMs);
                                  // The rotation facts belonged to the removed clip and are
                                  // replaced with those of the clip now shown.
                                  containerRotationOverride_ = snapQuarterTurn(asset->containerRotation);
                                  detectedRotation_ = 0;
                                  rebuild();
                                  writeProjectPlayhead(shown->timelineStartMs);
                                  return workspaceReadyFuture();
                              }
                              const auto shownBefore = startsBefore.find(shown->clipId);
                              const double removedStart = startsBefore.at(removed->clipId);
                              // A clip removed ahead of the shown one may have pulled it forward,
                              // so the playhead is worked out from the new start. With a start of
                              // 5000, an in point of 1000 and a position of 2500, it lands at
                              // 6500.
                              if (shownBefore != startsBefore.end() && removedStart < shownBefore->second) {
                                  const double playhead = shown->timelineStartMs + (position - shown->sourceInMs);
                                  setPlaybackPosition(position, playhead);
                                  writeProjectPlayhead(playhead);
                                  return workspaceReadyFuture();
                              }
                              // The removed clip ended the timeline and the playhead stood in it
                              // or after it: the edit brought the playhead to the new end, which
                              // then shows the new last frame instead of the old place's nothing.
                              if (project->playheadMs() < playheadBefore - kPlayheadMoveMs) {
                                  return seekTimelineMs(project->playheadMs());
                              }
                              return workspaceReadyFuture();
                          })
                    .unwrap();
            })
        .unwrap();
}

// Forgets the loaded clip and its playlist first, then takes down the native previews and only
// after that stops the player. The result is false if the workspace was disposed during the wait,
// which tells closeVideo to leave everything else alone.
QFuture<bool> VideoWorkspaceState::releaseLoadedMedia() {
    loadedClipId_.reset();
    loadedMediaPath_.reset();
    playlistIndex_ = 0;
    playlist_ = {};
    setPlaybackPosition(0.0, 0.0);
    return disposeNativePreviewsAtProjectBoundary().then(this, [this] {
        if (disposed_) {
            return false;
        }
        if (player_) {
            stopPlayerMedia();
        }
        // Passing no asset brings the renderer choice back to the state without media.
        applyRendererChoice(nullptr);
        return true;
    });
}

// Clears the studio and telemetry only after the media is released, then the workspace's own
// leftovers, and rebuilds once at the end.
QFuture<void> VideoWorkspaceState::closeVideo() {
    if (disposed_) {
        return workspaceReadyFuture();
    }
    return releaseLoadedMedia().then(this, [this](bool mounted) {
        if (!mounted) {
            return;
        }
        if (models_.studio) {
            models_.studio->closeVideo();
        }
        if (models_.telemetry) {
            models_.telemetry->clearAll();
        }
        // The strip falls back to this length when the timeline is empty, so an old value would
        // still be shown as the duration.
        mediaDurationMs_ = 0.0;
        // A visual switch still waiting would otherwise be carried out for a clip that is no
        // longer loaded.
        clearPendingClipVisualSwitch();
        detectedRotation_ = 0;
        containerRotationOverride_ = 0;
        rebuild();
    });
}

}  // namespace orvelle
