// Loading media into the player: the studio's selected video, the whole timeline after a project
// was opened or changed (relinking generated preview files), and the rotation and telemetry of a
// video loaded on its own.
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/path_names.h"
#include "insta360/model/insta360_companion_files.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

namespace {

// A relinked path counts only as an absolute path of a regular file: a note beside a generated
// file is outside data and may name anything.
bool isUsableRelinkTarget(const QString& path) {
    // The empty check comes first, because an empty path names no file. A directory, a relative
    // path or a missing file is refused as well, and the asset then keeps the path it had.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile();
}

// The first clip of each asset, in the clips' order: relinking and reading camera facts are
// about the asset, so a large edit with many clips of one recording does each once, not once a
// clip (each step a round trip through the event loop, some a file lookup).
VideoClipList firstClipOfEachAsset(const VideoClipList& clips) {
    // The second part of insert's result is true only for an id not met before. Clips on assets A,
    // B, A therefore give the first A clip and the B clip, still in that order.
    std::set<std::string> seen;
    std::vector<VideoClip::Ptr> firsts;
    for (const VideoClip::Ptr& clip : *clips) {
        if (seen.insert(clip->assetId).second) firsts.push_back(clip);
    }
    return makeSharedList(std::move(firsts));
}

}  // namespace

// Takes one of three ways. No path closes what is loaded; a path with an empty timeline is
// imported first and then loaded as a project; with clips already on the timeline the file opens
// in the player first and is imported afterwards. The returned future finishes only after the
// chosen way has run to its end.
QFuture<void> VideoWorkspaceState::loadSelectedStudioVideo(const std::optional<QString>& path) {
    if (disposed_) {
        return workspaceReadyFuture();
    }
    if (!path || path->isEmpty()) {
        // The player is stopped only if something was loaded, while the rotation, telemetry and
        // clip state below are cleared in either case.
        if (loadedMediaPath_) {
            loadedMediaPath_.reset();
            stopPlayerMedia();
            applyRendererChoice(nullptr);
        }
        detectedRotation_ = 0;
        containerRotationOverride_ = 0;
        rebuild();
        if (models_.telemetry) {
            models_.telemetry->clearAll();
        }
        loadedClipId_.reset();
        playlistIndex_ = 0;
        return workspaceReadyFuture();
    }
    // The earlier clip and its renderer choice are dropped before the new file is opened. The
    // choice is made again once the import has given a clip whose asset is known.
    loadedClipId_.reset();
    playlistIndex_ = 0;
    applyRendererChoice(nullptr);
    ProjectState* project = models_.project;
    if (project && project->timeline()->videoClips->empty()) {
        return importVideoPath(*path)
            .then(this,
                  [this, chosen = *path](const std::optional<std::string>& clipId) {
                      if (disposed_) {
                          return workspaceReadyFuture();
                      }
                      if (!clipId) {
                          // Refused (the import said why): nothing is loaded, so nothing stays
                          // selected, and the empty picture offers to open another file.
                          if (models_.studio && models_.studio->videoPath() == chosen) {
                              // Reached only while the studio still names the path this import
                              // began with, so a video picked in the meantime keeps its selection.
                              models_.studio->selectVideo(QString());
                          }
                          return workspaceReadyFuture();
                      }
                      // The import gave a clip, so the player is now loaded from the timeline
                      // instead of from the bare file.
                      return reloadLoadedProjectMedia();
                  })
            .unwrap();
    }
    // Without crash reporting this is an empty function, so the steps below can call it without a
    // check.
    const std::function<void()> endActivity =
        services_.crashReporting ? services_.crashReporting->beginActivity(DiagnosticActivity::mediaOpen)
                                 : std::function<void()>([] {});
    const QString file = *path;
    return openVideoInPlayer(file)
        .then(this, [endActivity] { endActivity(); })
        .onFailed(this,
                  [endActivity] {
                      // The activity has to end on failure too. The rethrow passes the error on to
                      // the caller and keeps the import below from running.
                      endActivity();
                      throw;
                  })
        .then(this, [this, file] { return importVideoPath(file); })
        .unwrap()
        .then(this, [this](const std::optional<std::string>& clipId) {
            if (disposed_) {
                return;
            }
            loadedClipId_ = clipId;
            if (const MediaAsset::Ptr asset = loadedClipAsset()) {
                applyRendererChoice(asset.get());
            }
        });
}

// Common start of both ways to load. It raises preparingPreview_, which makes openVideoInPlayer
// turn away further opens, so every path after this call has to lower it again. The position in
// the source goes to 0 while the timeline playhead stays where it was.
void VideoWorkspaceState::beginMediaLoad() {
    preparingPreview_ = true;
    setPlaybackPosition(0.0, playheadMs_);
    mediaDurationMs_ = 0.0;
    decodeDiagnosticsDone_ = false;
    detectedRotation_ = 0;
    containerRotationOverride_ = 0;
    rebuild();
}

QFuture<void> VideoWorkspaceState::openVideoInPlayer(const QString& path) {
    // A call made while another load is being prepared, or for the path already loaded, returns a
    // finished future and opens nothing. loadedMediaPath_ is optional, and an empty one equals no
    // path.
    if (disposed_ || preparingPreview_ || loadedMediaPath_ == path) {
        return workspaceReadyFuture();
    }
    beginMediaLoad();
    const QString extension = QString::fromStdString(fileExtensionLabel(path));
    return openTimelinePlaylist({{path, 0.0}}, 0, true)
        .then(this, [this] { return applyVolumes(); })
        .unwrap()
        .then(this,
              [this, path, extension] {
                  if (disposed_) {
                      return;
                  }
                  // Set only after the player has opened the file, and before the rotation probe
                  // starts, because the probe's answer is accepted only while this path is still
                  // the loaded one.
                  loadedMediaPath_ = path;
                  if (models_.analytics && models_.studio) {
                      // The larger side decides, so portrait and landscape fall into the same
                      // bucket: 1080 x 1920 and 1920 x 1080 both give 1920, which is below 2500
                      // and so "1080p". A size not yet known gives 0 and "unknown".
                      const int larger = std::max(models_.studio->videoWidth(), models_.studio->videoHeight());
                      const char* bucket = larger < 1      ? "unknown"
                                           : larger < 1200 ? "sub_720p"
                                           : larger < 1900 ? "720p"
                                           : larger < 2500 ? "1080p"
                                           : larger < 3800 ? "2k"
                                           : larger < 7000 ? "4k"
                                                           : "8k";
                      models_.studio->trackEvent("video_loaded", Json{{"file_extension", extension.toStdString()},
                                                                      {"source_resolution", bucket}});
                  }
                  // Neither the rotation nor the telemetry is waited for: the video becomes usable
                  // first and both results arrive later through their own continuations.
                  detectVideoRotation(path);
                  if (models_.telemetry) {
                      loadStudioVideoTelemetry(path);
                  }
              })
        .onFailed(this,
                  [this, extension] {
                      const std::exception_ptr error = std::current_exception();
                      if (disposed_) {
                          return;
                      }
                      if (services_.crashReporting) {
                          services_.crashReporting->captureFailure(error, {}, FailureOperation::mediaImport);
                      }
                      // Forgetting the path lets the same file be tried again; otherwise the check
                      // at the top of openVideoInPlayer could take it for already loaded.
                      loadedMediaPath_.reset();
                      if (models_.analytics && models_.studio) {
                          models_.studio->trackEvent("video_load_failed",
                                                     Json{{"file_extension", extension.toStdString()},
                                                          {"error_type", "player_open_failed"},
                                                          {"recoverable", true}});
                      }
                      showImportMessage(QStringLiteral("Could not load video: ") + workspaceErrorText(error));
                  })
        .then(this, [this] {
            // Runs after a success and also after a failure, since the handler above returns
            // normally instead of rethrowing. Without this step preparingPreview_ would stay set
            // and later opens would be turned away.
            if (!disposed_) {
                preparingPreview_ = false;
                rebuild();
            }
        });
}

void VideoWorkspaceState::detectVideoRotation(const QString& path) {
    // Off the UI thread, with FFmpeg bounded: a slow disk, a damaged moov or a hung child must
    // neither stall the screen nor leave the rotation unknown.
    VideoProbeRunner runner = services_.probeRunner;
    // Changes a local copy of the runner, and min can only shorten its limit, so a stricter
    // configured limit stays in force.
    runner.timeLimit = std::min(runner.timeLimit, kRotationProbeTimeLimit);
    detectContainerRotation(this, runner, path).then(this, [this, path](int rotation) {
        // Another video may have been loaded while the probe ran; its rotation must not be
        // overwritten by the answer for the old file.
        if (disposed_ || loadedMediaPath_ != path) {
            return;
        }
        containerRotationOverride_ = rotation;
        rebuild();
        if (models_.studio) {
            models_.studio->setDetectedRotation(rotation);
        }
    });
}

QFuture<void> VideoWorkspaceState::loadStudioVideoTelemetry(const QString& path) {
    if (!models_.telemetry) {
        return workspaceReadyFuture();
    }
    return models_.telemetry->extractForVideo(path).then(this, [this] {
        // The pointer is read again because the telemetry state may have been detached while the
        // extraction ran.
        TelemetryState* telemetry = models_.telemetry;
        if (disposed_ || !telemetry) {
            return;
        }
        if (models_.studio) {
            models_.studio->syncAutoMaxSpeed(
                [telemetry](SpeedometerUnit unit) { return telemetry->autoMaxSpeedFor(unit); });
        }
        // A file without telemetry shows up as a status here, not as a failed future, so the hint
        // is given from this continuation.
        if (telemetry->status() == TelemetryLoadStatus::failed) {
            showImportMessage(QStringLiteral("No embedded telemetry found. Add a GPX file for GPS data."));
        }
    });
}

// Runs in a fixed order: relink paths, read camera facts, queue thumbnails, then build and open
// the playlist. Each step works on the paths the one before it left. A timeline without clips
// closes the video instead.
QFuture<void> VideoWorkspaceState::reloadLoadedProjectMedia(MediaReloadCause cause) {
    ProjectState* project = models_.project;
    if (disposed_ || !project || !models_.studio || !models_.telemetry) {
        return workspaceReadyFuture();
    }
    // The whole playlist is built anew from the timeline below, so the state of any smaller
    // rebuild that was pending or running is dropped first.
    ++rebuildTimerGeneration_;
    playlistDirty_ = false;
    playlistRebuildRunning_ = false;
    const VideoClipList clips = project->resolver().sortedVideoClips();
    if (clips->empty()) {
        return closeVideo().then(this, [this] {
            if (!disposed_) {
                detectedRotation_ = 0;
                containerRotationOverride_ = 0;
                rebuild();
            }
        });
    }
    // Both passes share this list, though it was taken before relinking. That works because each
    // step looks its asset up again by id and so sees the new path.
    const VideoClipList perAsset = firstClipOfEachAsset(clips);
    return relinkGeneratedPreviewFiles(perAsset, 0)
        .then(this, [this, perAsset] { return enrichClipAssets(perAsset, 0); })
        .unwrap()
        .then(this,
              [this, cause] {
                  ProjectState* current = models_.project;
                  if (disposed_ || !current) {
                      return workspaceReadyFuture();
                  }
                  // The clips as the relinking and the camera facts left them.
                  const VideoClipList updated = current->resolver().sortedVideoClips();
                  for (const VideoClip::Ptr& clip : *updated) {
                      const MediaAsset::Ptr asset = current->assetById(clip->assetId);
                      if (asset && QFileInfo(QString::fromStdString(asset->filePath)).isFile()) {
                          queueAssetThumbnail(asset->assetId, QString::fromStdString(asset->filePath),
                                              asset->durationMs);
                      }
                  }
                  return loadReloadedPlaylist(updated, cause);
              })
        .unwrap();
}

// Handles one asset, then calls itself with the next index once that asset is done, so the lookups
// run one after another. With three clips, the call with index 3 ends the chain.
QFuture<void> VideoWorkspaceState::relinkGeneratedPreviewFiles(VideoClipList clips, std::size_t index) {
    if (disposed_ || !models_.project || index >= clips->size()) {
        return workspaceReadyFuture();
    }
    const MediaAsset::Ptr asset = models_.project->assetById((*clips)[index]->assetId);
    const QString file = asset ? QString::fromStdString(asset->filePath) : QString();
    // An asset that is gone or whose file is missing is passed over, and the chain goes on with
    // the next one.
    if (!asset || !QFileInfo(file).isFile()) {
        return relinkGeneratedPreviewFiles(clips, index + 1);
    }
    return resolveOriginalSourcePath(file)
        .then(this,
              [this, clips, index, file, assetId = asset->assetId](const QString& original) {
                  ProjectState* project = models_.project;
                  if (!disposed_ && project && original != file && isUsableRelinkTarget(original)) {
                      // The asset is looked up again after the wait, so the copy starts from its
                      // present state and changes made meanwhile are kept. A changed copy replaces
                      // the old object, and holders of the old pointer still see the old path.
                      if (const MediaAsset::Ptr current = project->assetById(assetId)) {
                          auto relinked = std::make_shared<MediaAsset>(*current);
                          relinked->filePath = original.toStdString();
                          project->replaceMediaAsset(relinked);
                          project->bumpSaveRevision();
                      }
                  }
                  return relinkGeneratedPreviewFiles(clips, index + 1);
              })
        .unwrap();
}

// Walks the list as the relinking does, one asset at a time. The asset handed back is not used,
// because later steps fetch it from the project by id.
QFuture<void> VideoWorkspaceState::enrichClipAssets(VideoClipList clips, std::size_t index) {
    if (disposed_ || !models_.project || index >= clips->size()) {
        return workspaceReadyFuture();
    }
    const MediaAsset::Ptr asset = models_.project->assetById((*clips)[index]->assetId);
    if (!asset || !QFileInfo(QString::fromStdString(asset->filePath)).isFile()) {
        return enrichClipAssets(clips, index + 1);
    }
    return enrichAssetFacts(asset)
        .then(this, [this, clips, index](const MediaAsset::Ptr&) { return enrichClipAssets(clips, index + 1); })
        .unwrap();
}

QFuture<void> VideoWorkspaceState::loadReloadedPlaylist(VideoClipList clips, MediaReloadCause cause) {
    ProjectState* project = models_.project;
    if (disposed_ || !project || clips->empty()) {
        return workspaceReadyFuture();
    }
    // The clip to show: the one under the playhead, else the one at the first clip's start.
    double target = project->playheadMs();
    const double end = project->timeline()->endMs();
    // Keeps the target within the timeline: a playhead at 9000 with an end at 6000 becomes 6000.
    // The inner max keeps the upper bound from falling below 0.
    target = std::min(std::max(target, 0.0), std::max(0.0, end));
    ActiveSample sample = project->activeSampleAt(target);
    if (!sample.clip) {
        target = clips->front()->timelineStartMs;
        sample = project->activeSampleAt(target);
    }
    // Even the second sample may find no clip, and then the first clip is taken.
    const VideoClip::Ptr clip = sample.clip ? sample.clip : clips->front();
    const std::optional<int> clipIndex = sortedClipIndex(clips, clip->clipId);
    if (!clipIndex) {
        return workspaceReadyFuture();
    }
    const MediaAsset::Ptr asset = project->assetById(clip->assetId);
    if (!asset) {
        return workspaceReadyFuture();
    }
    // The sampled source time belongs to the sampled clip only; a clip taken as fallback starts at
    // its in point.
    const double sourceMs = sample.clip == clip ? sample.sourceTimeMs : clip->sourceInMs;
    // Called only after the early returns above, since those do not lower preparingPreview_. The
    // return for an empty playlist below has to lower it itself.
    beginMediaLoad();
    TimelinePlaylist playlist = buildTimelinePlaylist(*project);
    if (playlist.items.empty()) {
        preparingPreview_ = false;
        rebuild();
        return workspaceReadyFuture();
    }
    // A clip without a file has no item: the next playable one stands in for it.
    int item = static_cast<int>(playlist.items.size()) - 1;
    // With itemOfClip {0, -1, 1} and clip index 1, the search passes over the -1 and takes item 1.
    // If no later clip has an item, the preset last item of the playlist stays chosen.
    for (int index = *clipIndex; index < static_cast<int>(playlist.itemOfClip.size()); ++index) {
        if (playlist.itemOfClip[static_cast<std::size_t>(index)] >= 0) {
            item = playlist.itemOfClip[static_cast<std::size_t>(index)];
            break;
        }
    }
    playlist_ = std::move(playlist);
    // Each new load takes a new number. If the number has moved on by the time the playlist is
    // open, the seek below is skipped, so it cannot override a later one.
    const int generation = ++seekGeneration_;
    return openTimelinePlaylist(playlist_.items, item, false)
        .then(this,
              [this, generation, sourceMs] {
                  if (disposed_ || !player_ || generation != seekGeneration_) {
                      return workspaceReadyFuture();
                  }
                  player_->seek(std::round(sourceMs));
                  return applyVolumes();
              })
        .unwrap()
        .then(this,
              [this, clip, asset, item, clipIndex, target, sourceMs, cause] {
                  ProjectState* current = models_.project;
                  if (disposed_ || !current) {
                      return;
                  }
                  loadedClipId_ = clip->clipId;
                  playlistIndex_ = item;
                  loadedMediaPath_ = QString::fromStdString(asset->filePath);
                  // Rounded in the same way as the seek above, so the stored position matches what
                  // the player was asked for: 1234.6 gives 1235 in both.
                  setPlaybackPosition(std::round(sourceMs), target);
                  current->setPlayheadMs(target);
                  if (StudioState* studio = models_.studio) {
                      studio->setLoadedVideoPath(loadedMediaPath_);
                      studio->applyVideoInfo(*asset, *clip);
                  }
                  applyRendererChoice(asset.get());
                  const QString assetId = QString::fromStdString(asset->assetId);
                  // A dataset already in the cache is shown at once; the loop below starts loading
                  // what is still needed.
                  if (models_.telemetry && models_.telemetry->hasCachedDataset(assetId)) {
                      models_.telemetry->activateCachedDataset(assetId, false);
                  }
                  // beginMediaLoad set this to 0. The rotation comes from the asset here, so no
                  // probe of the file is needed as it is for a video opened on its own.
                  containerRotationOverride_ = static_cast<int>(asset->containerRotation);
                  detectedRotation_ = 0;
                  rebuild();
                  Q_UNUSED(clipIndex);
                  // Telemetry of every clip not yet loaded (or cached in an incomplete form), once
                  // per asset.
                  std::set<std::string> started;
                  for (const VideoClip::Ptr& each : *current->resolver().sortedVideoClips()) {
                      const MediaAsset::Ptr eachAsset = current->assetById(each->assetId);
                      // The insert stands last so that it runs only for an asset whose file
                      // exists. Its result is false from the second clip of the same asset on,
                      // which skips that clip.
                      if (!eachAsset || !QFileInfo(QString::fromStdString(eachAsset->filePath)).isFile() ||
                          !started.insert(eachAsset->assetId).second) {
                          continue;
                      }
                      if (needsTelemetryLoad(*eachAsset)) {
                          loadTelemetryForAsset(eachAsset->assetId, QString::fromStdString(eachAsset->filePath),
                                                eachAsset, std::nullopt, cause);
                      }
                  }
              })
        .onFailed(this,
                  [this] {
                      // The rethrow lets the caller see the failure but also skips the last step,
                      // so preparingPreview_ has to be lowered here as well as there.
                      if (!disposed_) {
                          preparingPreview_ = false;
                          rebuild();
                      }
                      throw;
                  })
        .then(this, [this] {
            if (!disposed_) {
                preparingPreview_ = false;
                rebuild();
            }
        });
}

}  // namespace orvelle
