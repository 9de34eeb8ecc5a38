// Media import: "Open Video", drops on the preview, the timeline panel's imports, one video's
// import with its camera facts, and audio files.
#include <QDebug>
#include <QFileInfo>

#include <cmath>

#include "audio/model/media_stream_probe.h"
#include "channels/media_limits.h"
#include "insta360/model/insta360_asset_enrichment.h"
#include "insta360/model/insta360_companion_files.h"
#include "insta360/model/insta360_container_probe.h"
#include "project/model/probed_video_facts.h"
#include "spherical/model/gopro_max_container_probe.h"
#include "spherical/model/spherical_asset_enrichment.h"
#include "spherical/model/spherical_container_probe.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/ffmpeg_search.h"
#include "workspace/model/media_import_paths.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

namespace {

// The camera probes of a new file, in the order they run.
struct NewVideoProbes {
    // Each probe result is stored by its own continuation in importNewVideo, and the last step
    // reads them together.
    VideoProbeResult video;
    Insta360ContainerProbeResult insta360;
    GoProMaxContainerProbeResult goproMax;
    // Holds only what the GoPro probe yields. The result of the general spherical probe is not
    // stored here but passed straight to the last step.
    std::optional<SphericalAssetInfo> spherical;
};

}  // namespace

// Does nothing once disposed or without a dialog service, so callers need no check of their own.
void VideoWorkspaceState::showImportMessage(const QString& text) {
    if (!disposed_ && services_.dialogs) {
        services_.dialogs->showMessage(text, kImportMessageMs);
    }
}

// Hands the chosen file to the studio state and does not import it here. A cancelled picker, seen
// as no path or an empty one, ends without a message.
QFuture<void> VideoWorkspaceState::openVideoFile() {
    if (disposed_ || !services_.dialogs) {
        return workspaceReadyFuture();
    }
    // Shared by both ways the picker can fail: throwing at once, or returning a future that fails
    // later.
    const auto reportPickerFailure = [this](std::exception_ptr error) {
        const QString text = workspaceErrorText(error);
        if (services_.crashReporting) {
            services_.crashReporting->captureFailure(error, {}, FailureOperation::mediaImport);
        }
        debugLog(QStringLiteral("Video picker failed: ") + text);
        showImportMessage(QStringLiteral("Could not open file picker: ") + text);
    };
    QFuture<std::optional<QString>> chosen;
    // An exception thrown before a future exists cannot reach the onFailed handler below, so it is
    // caught here.
    try {
        chosen = services_.dialogs->chooseVideoFile();
    } catch (...) {
        reportPickerFailure(std::current_exception());
        return workspaceReadyFuture();
    }
    return chosen
        .then(this,
              [this](const std::optional<QString>& path) {
                  if (!path || path->isEmpty() || disposed_) {
                      return;
                  }
                  const QFileInfo chosenFile(*path);
                  if (!chosenFile.isFile()) {
                      // A pipe, device or folder is there but is no video file to play.
                      showImportMessage(chosenFile.exists() ? QStringLiteral("Unsupported file type.")
                                                            : QStringLiteral("Selected file could not be read."));
                      return;
                  }
                  if (models_.studio) {
                      models_.studio->selectVideo(*path);
                  }
              })
        .onFailed(this, [reportPickerFailure] { reportPickerFailure(std::current_exception()); });
}

// Paths that existingVideoPaths filters out are dropped quietly as long as at least one is left;
// the message appears only when none is. The rest go on without a placement.
QFuture<void> VideoWorkspaceState::handleVideoDrop(const QStringList& paths) {
    const QStringList kept = existingVideoPaths(paths);
    if (kept.isEmpty()) {
        showImportMessage(QStringLiteral("Drop a video file (MP4, MOV, M4V, INSV, or GoPro .360) to open it."));
        return workspaceReadyFuture();
    }
    std::vector<std::string> list;
    for (const QString& path : kept) {
        list.push_back(path.toStdString());
    }
    return addVideoPaths(list);
}

QFuture<bool> VideoWorkspaceState::isAudioOnlyFile(const QString& path) {
    // Built on first use and kept, so the program folder is read once; a folder changed later does
    // not affect this probe.
    if (!streamProbe_) {
        streamProbe_ = std::make_shared<MediaStreamProbe>(std::make_shared<FfmpegResolver>(
            services_.probeRunner.programFolder.isEmpty() ? defaultProgramFolder()
                                                          : services_.probeRunner.programFolder));
    }
    return streamProbe_->isAudioOnlyMediaFile(path);
}

QFuture<void> VideoWorkspaceState::addVideoPaths(const std::vector<std::string>& paths,
                                                 std::optional<VideoImportPlacement> placement) {
    // The list is copied to the heap because the work outlives this call. The placement is shared
    // so that each file's step sees where the one before it ended.
    return addVideoPathsFrom(std::make_shared<std::vector<std::string>>(paths), 0,
                             std::make_shared<std::optional<VideoImportPlacement>>(placement));
}

// Handles one file and then calls itself for the next index, so imports run strictly one after
// another. Running them side by side would break the shared placement and the choice between
// loading and appending, which both depend on the file before.
QFuture<void> VideoWorkspaceState::addVideoPathsFrom(std::shared_ptr<std::vector<std::string>> paths, std::size_t index,
                                                     std::shared_ptr<std::optional<VideoImportPlacement>> placement) {
    if (disposed_ || index >= paths->size()) {
        return workspaceReadyFuture();
    }
    const auto next = [this, paths, index, placement] { return addVideoPathsFrom(paths, index + 1, placement); };
    // Moves the placement on to the end of `clip`, so several files land one after another. The
    // track is the one the clip landed on: the project numbers tracks compactly, so a placement
    // on track 2 above a single track puts the first clip on track 1, and keeping 2 would put
    // the next file on a track of its own.
    const auto moveOnPast = [placement](const VideoClip& clip) {
        // A clip placed at 5000 with a duration of 3000 makes the next file start at 8000. Without
        // a placement there is nothing to move.
        if (*placement) {
            (*placement)->trackIndex = clip.trackIndex;
            (*placement)->timelineStartMs = clip.timelineStartMs + clip.durationMs();
        }
    };
    // The original path is resolved first, and the type and file checks below run on that result,
    // not on the path given.
    return resolveOriginalSourcePath(QString::fromStdString((*paths)[index]))
        .then(this,
              [this, next, placement, moveOnPast](const QString& resolved) -> QFuture<void> {
                  if (disposed_) {
                      return workspaceReadyFuture();
                  }
                  if (!isSupportedVideoPath(resolved) || !QFileInfo(resolved).isFile()) {
                      // A video name on a pipe or device is no video: said, as for other unusable
                      // files, instead of skipped without a word.
                      if (isSupportedVideoPath(resolved) && QFileInfo::exists(resolved)) {
                          showImportMessage(QStringLiteral("Unsupported file type."));
                      }
                      return next();
                  }
                  return isAudioOnlyFile(resolved)
                      .then(this,
                            [this, resolved, next, placement, moveOnPast](bool audioOnly) -> QFuture<void> {
                                if (disposed_) {
                                    return workspaceReadyFuture();
                                }
                                // A file with a video name but only sound goes to the audio path.
                                // The placement stays where it is, so the next video takes the
                                // spot this file would have had.
                                if (audioOnly) {
                                    return addAudioPaths({resolved.toStdString()})
                                        .then(this, [next] { return next(); })
                                        .unwrap();
                                }
                                // With nothing loaded, the clip goes into the project first and
                                // the project's media is then loaded as a whole. Otherwise
                                // appendVideoPath fits the clip into the playlist the player
                                // already holds.
                                if (!loadedMediaPath_ || loadedMediaPath_->isEmpty()) {
                                    return importVideoPath(resolved, *placement)
                                        .then(this,
                                              [this, next, moveOnPast](const std::optional<std::string>& clipId) {
                                                  // A refused file does not stop the rest, and with no
                                                  // new clip there is nothing to reload.
                                                  if (!clipId || disposed_) {
                                                      return next();
                                                  }
                                                  if (models_.project) {
                                                      if (const VideoClip::Ptr clip =
                                                              models_.project->videoClipById(*clipId)) {
                                                          moveOnPast(*clip);
                                                      }
                                                  }
                                                  // The next file waits for the reload, so its own
                                                  // test of loadedMediaPath_ sees what the reload left
                                                  // behind.
                                                  return reloadLoadedProjectMedia()
                                                      .then(this, [next] { return next(); })
                                                      .unwrap();
                                              })
                                        .unwrap();
                                }
                                return appendVideoPath(resolved, *placement)
                                    .then(
                                        this,
                                        [this, resolved, next, placement, moveOnPast] {
                                            // appendVideoPath does not return a clip id, so the
                                            // clip is searched by its file path. The search is
                                            // skipped when no placement needs moving.
                                            if (*placement && models_.project && !disposed_) {
                                                VideoClip::Ptr last;
                                                for (const VideoClip::Ptr& clip :
                                                     *models_.project->resolver().sortedVideoClips()) {
                                                    const MediaAsset::Ptr asset =
                                                        models_.project->assetById(clip->assetId);
                                                    if (asset && QString::fromStdString(asset->filePath) == resolved) {
                                                        // Later matches overwrite earlier ones, so when
                                                        // several clips use this file, the last in timeline
                                                        // order decides where the next one goes.
                                                        last = clip;
                                                    }
                                                }
                                                if (last) {
                                                    moveOnPast(*last);
                                                }
                                            }
                                            return next();
                                        })
                                    .unwrap();
                            })
                      .unwrap();
              })
        .unwrap();
}

// Imports the file and then brings the player's playlist into line, by appending one item when
// that is enough and by scheduling a rebuild otherwise.
QFuture<void> VideoWorkspaceState::appendVideoPath(const QString& path, std::optional<VideoImportPlacement> placement) {
    ProjectState* project = models_.project;
    if (!project || disposed_) {
        return workspaceReadyFuture();
    }
    // Media in the player that the timeline does not hold yet comes first.
    QFuture<void> loadedFirst = workspaceReadyFuture();
    if (loadedMediaPath_ && !loadedMediaPath_->isEmpty() && project->timeline()->videoClips->empty()) {
        loadedFirst = importVideoPath(*loadedMediaPath_).then(this, [this](const std::optional<std::string>& clipId) {
            // An id set in the meantime is kept; the imported clip only fills an empty one.
            if (!loadedClipId_) {
                loadedClipId_ = clipId;
            }
        });
    }
    return loadedFirst
        .then(this,
              [this, path, placement] {
                  if (disposed_ || !models_.project) {
                      return workspaceReadyFuture();
                  }
                  // Counted after the loaded media has been imported, so that only the growth from
                  // this file is measured below.
                  const std::size_t countBefore = models_.project->timeline()->videoClips->size();
                  return importVideoPath(path, placement)
                      .then(this, [this, countBefore](const std::optional<std::string>& clipId) {
                          ProjectState* current = models_.project;
                          if (disposed_ || !current || !clipId) {
                              return;
                          }
                          const VideoClip::Ptr clip = current->videoClipById(*clipId);
                          // An unchanged count means the file was already on the timeline and
                          // importVideoPath returned the existing clip, so the playlist needs no
                          // new item.
                          if (!clip || current->timeline()->videoClips->size() == countBefore) {
                              return;
                          }
                          TimelinePlaylist playlist = buildTimelinePlaylist(*current);
                          // Two index spaces meet here: the position among all sorted clips, and
                          // the position among playable items. If the first of three clips has
                          // lost its file, clip index 2 is item 1.
                          const std::optional<int> clipIndex =
                              sortedClipIndex(current->resolver().sortedVideoClips(), clip->clipId);
                          const std::optional<int> item = clipIndex ? playlist.itemForClip(*clipIndex) : std::nullopt;
                          if (!item) {
                              return;  // its file is missing: the clip has no playlist item
                          }
                          const bool playing = isPlaying_ || current->playing();
                          // Appending keeps the player's items in timeline order only when the
                          // new clip is the last playable one and the player holds all before it;
                          // any other place is a rebuild, so items and clips never disagree.
                          const bool appendable = *item == static_cast<int>(playlist.items.size()) - 1 &&
                                                  playlist_.items.size() + 1 == playlist.items.size() && player_;
                          // During playback the list is not touched in place; the change goes
                          // through the scheduled rebuild even when it could be appended.
                          if (!playing && appendable) {
                              player_->appendToPlaylist(playlist.items.back());
                              if (playerItems_) {
                                  playerItems_->push_back(playlist.items.back());
                              }
                              // Moved last, because the lines above still read the new item from
                              // the local list.
                              playlist_ = std::move(playlist);
                              return;
                          }
                          playlistDirty_ = true;
                          schedulePlaylistRebuild();
                      });
              })
        .unwrap();
}

// Resolves the path and looks for a clip that already uses the file. If there is one, its id is
// returned and the placement is ignored, so importing the same file twice adds no second clip. The
// result is empty when nothing could be imported.
QFuture<std::optional<std::string>> VideoWorkspaceState::importVideoPath(
    const QString& path, std::optional<VideoImportPlacement> placement) {
    return resolveOriginalSourcePath(path)
        .then(this,
              [this, placement](const QString& resolved) {
                  ProjectState* project = models_.project;
                  if (!project || disposed_) {
                      return QtFuture::makeReadyFuture(std::optional<std::string>());
                  }
                  // Walks the clips on the timeline, not the list of assets, so a file whose asset
                  // has no clip left takes the path for new videos.
                  for (const VideoClip::Ptr& clip : *project->timeline()->videoClips) {
                      const MediaAsset::Ptr asset = project->assetById(clip->assetId);
                      if (asset && QString::fromStdString(asset->filePath) == resolved) {
                          return importKnownVideo(clip, asset, resolved);
                      }
                  }
                  return importNewVideo(resolved, placement);
              })
        .unwrap();
}

// Runs three enrichers in turn, each working on the asset the one before returned. If the project
// goes away midway, the latest asset is passed on unchanged, so the caller still gets a result.
QFuture<MediaAsset::Ptr> VideoWorkspaceState::enrichAssetFacts(const MediaAsset::Ptr& asset) {
    ProjectState* project = models_.project;
    if (!project || disposed_) {
        return QtFuture::makeReadyFuture(asset);
    }
    return enrichInsta360Asset(asset, *project)
        .then(this,
              [this](const MediaAsset::Ptr& updated) {
                  if (!models_.project || disposed_) {
                      return QtFuture::makeReadyFuture(updated);
                  }
                  return ensureSphericalAssetInfo(updated, *models_.project);
              })
        .unwrap()
        .then(this,
              [this](const MediaAsset::Ptr& updated) {
                  if (!models_.project || disposed_) {
                      return QtFuture::makeReadyFuture(updated);
                  }
                  return enrichGoProMaxAsset(updated, *models_.project);
              })
        .unwrap();
}

QFuture<std::optional<std::string>> VideoWorkspaceState::importKnownVideo(const VideoClip::Ptr& clip,
                                                                          const MediaAsset::Ptr& asset,
                                                                          const QString& path) {
    // Captures the clip id and not the clip, since enrichment can take a while and the clip object
    // may be replaced meanwhile.
    return enrichAssetFacts(asset).then(
        this, [this, clipId = clip->clipId, path](const MediaAsset::Ptr& updated) -> std::optional<std::string> {
            if (!models_.project || disposed_) {
                // The id is still returned without a project, as the clip was found before the
                // enrichment began.
                return clipId;
            }
            if (updated->isSpherical()) {
                models_.project->ensureInsta360ClipSettings(clipId);
            }
            queueAssetThumbnail(updated->assetId, QString::fromStdString(updated->filePath), updated->durationMs);
            if (updated->insta360 && updated->insta360->kind == Insta360SourceKind::sphericalInsv) {
                applyRendererChoice(updated.get());
            }
            // Telemetry already cached is reused unless needsTelemetryLoad finds it incomplete, so
            // importing a known file again is normally cheap.
            if (models_.telemetry && needsTelemetryLoad(*updated)) {
                loadTelemetryForAsset(updated->assetId, path, updated);
            }
            return clipId;
        });
}

// Probes the file in sequence, refuses what cannot be decoded, then creates the asset and starts
// its thumbnail and telemetry. Nothing is added to the project until all the probes are done, so a
// refused file leaves no trace there.
QFuture<std::optional<std::string>> VideoWorkspaceState::importNewVideo(const QString& path,
                                                                        std::optional<VideoImportPlacement> placement) {
    // Only a regular file is media: a FIFO or a device named like a video would hold every reader.
    if (!QFileInfo(path).isFile()) {
        showImportMessage(QStringLiteral("Unsupported file type."));
        return QtFuture::makeReadyFuture(std::optional<std::string>());
    }
    // Shared among the continuations, which run after this function has returned.
    auto probes = std::make_shared<NewVideoProbes>();
    return probeVideoMetadata(path)
        .then(this,
              [path, probes](const VideoProbeResult& video) {
                  probes->video = video;
                  return Insta360ContainerProbe::probe(path);
              })
        .unwrap()
        .then(this,
              [path, probes](const Insta360ContainerProbeResult& insta360) {
                  probes->insta360 = insta360;
                  return GoProMaxContainerProbe::probe(path);
              })
        .unwrap()
        .then(this,
              [path, probes](const GoProMaxContainerProbeResult& goproMax) {
                  probes->goproMax = goproMax;
                  probes->spherical = goproMax.toSphericalAssetInfo();
                  // Facts from the GoPro probe win, and the general spherical probe is then
                  // skipped.
                  if (probes->spherical) {
                      return QtFuture::makeReadyFuture(std::optional<SphericalAssetInfo>(probes->spherical));
                  }
                  return SphericalContainerProbe::probe(path).then(
                      [](const SphericalContainerProbeResult& result) { return result.toSphericalAssetInfo(); });
              })
        .unwrap()
        .then(this,
              [this, path, placement,
               probes](const std::optional<SphericalAssetInfo>& spherical) -> std::optional<std::string> {
                  // Fetched again because the project may have been taken away while the probes
                  // ran.
                  ProjectState* project = models_.project;
                  if (!project || disposed_) {
                      return std::nullopt;
                  }
                  // A picture the decoders refuse is refused here, so nothing imports that cannot play.
                  if (probes->video.width > channels::kMaxVideoPictureSide ||
                      probes->video.height > channels::kMaxVideoPictureSide) {
                      showImportMessage(QStringLiteral("Unsupported file type."));
                      return std::nullopt;
                  }
                  double durationMs = probes->video.durationMs;
                  // Written as !(x > 0.0) so that NaN also counts as no duration. The camera
                  // probes are then asked instead.
                  if (!(durationMs > 0.0)) {
                      const double insta360Ms = probes->insta360.durationMs;
                      const double goproMs = probes->goproMax.durationMs;
                      // The longer camera duration is used: 0 and 12000 give 12000. NaN is handled
                      // apart because std::max with a NaN returns its first argument, so the
                      // outcome would depend on the order. A NaN here is refused by the test
                      // below.
                      durationMs =
                          std::isnan(insta360Ms) || std::isnan(goproMs) ? std::nan("") : std::max(insta360Ms, goproMs);
                  }
                  // No picture, or nothing of it in the file: an empty clip with a black picture
                  // would tell the user nothing. The name already said video, so whatever the bytes
                  // are (empty, cut short, another kind of file) this video cannot be decoded;
                  // "unsupported" would say the format itself is not taken.
                  if (probes->video.width <= 0 || probes->video.height <= 0 || !(durationMs > 0.0)) {
                      showImportMessage(QStringLiteral("This video is damaged and cannot be decoded."));
                      return std::nullopt;
                  }
                  const QFileInfo file(path);
                  ProbedVideoFacts facts;
                  facts.filePath = path.toStdString();
                  facts.sourceWidth = probes->video.width;
                  facts.sourceHeight = probes->video.height;
                  facts.containerRotation = probes->video.rotation;
                  facts.durationMs = durationMs;
                  facts.fileSizeBytes = file.size();
                  facts.fileMtimeMs = file.lastModified().toMSecsSinceEpoch();
                  facts.recordingStartEpochMs = probes->video.recordingStartEpochMs;
                  const Insta360AssetInfo::Ptr insta360 = probes->insta360.toAssetInfo();
                  // Insta360 facts are kept only for a spherical INSV source or a file with the
                  // trailer. For other files the probe result is dropped, so the asset is not
                  // marked as an Insta360 one.
                  if (insta360 && (insta360->kind == Insta360SourceKind::sphericalInsv || insta360->hasInstTrailer)) {
                      facts.insta360 = insta360;
                  }
                  facts.spherical = spherical;
                  const MediaAsset::Ptr asset = project->importVideoAsset(facts, placement);
                  // The project may decline the asset. Returning here keeps the thumbnail and
                  // telemetry work from starting for something that does not exist.
                  if (!asset) {
                      return std::nullopt;
                  }
                  queueAssetThumbnail(asset->assetId, path, asset->durationMs);
                  // GPS from datasets already cached is brought into the project before the
                  // matches are taken, so the matching can count it.
                  syncAssetsFromTelemetry();
                  // Matched before any telemetry of the new file exists.
                  GpsTelemetryMatches matches = project->gpsMatchesForVideoAsset(asset->assetId);
                  // The matches are moved along with the load, since they cannot be taken again in
                  // the same state once the new file's own telemetry is in.
                  loadTelemetryForAsset(asset->assetId, path, asset, std::move(matches));
                  const std::optional<std::string> clipId = clipIdForAsset(asset->assetId);
                  // The settings belong to the clip, so they are ensured only after the import has
                  // put one on the timeline.
                  if (clipId && asset->isSpherical()) {
                      project->ensureInsta360ClipSettings(*clipId);
                  }
                  return clipId;
              });
}

// Goes through the project's assets and imports the GPS of those whose dataset is cached. It
// starts no telemetry load itself, and assets without a cached dataset are passed over.
void VideoWorkspaceState::syncAssetsFromTelemetry() {
    ProjectState* project = models_.project;
    TelemetryState* telemetry = models_.telemetry;
    if (!project || !telemetry) {
        return;
    }
    // Held in a local, so the loop does not ask the project for its list again while the imports
    // below change it.
    const MediaAssetList assets = project->assets();
    for (const MediaAsset::Ptr& asset : *assets) {
        if (const auto dataset = telemetry->cachedDatasetFor(QString::fromStdString(asset->assetId))) {
            project->importEmbeddedVideoGps(dataset, *asset);
        }
    }
}

// Returns the first match in the timeline's stored order, which matters when several clips share
// an asset.
std::optional<std::string> VideoWorkspaceState::clipIdForAsset(const std::string& assetId) const {
    if (!models_.project) {
        return std::nullopt;
    }
    for (const VideoClip::Ptr& clip : *models_.project->timeline()->videoClips) {
        if (clip->assetId == assetId) {
            return clip->clipId;
        }
    }
    return std::nullopt;
}

// True when no dataset is cached, or when a cached one for a spherical INSV file lacks the fifth
// GPS value. Without a telemetry state it is false, as nothing could be loaded.
bool VideoWorkspaceState::needsTelemetryLoad(const MediaAsset& asset) const {
    if (!models_.telemetry) {
        return false;
    }
    const auto dataset = models_.telemetry->cachedDatasetFor(QString::fromStdString(asset.assetId));
    if (!dataset) {
        return true;
    }
    if (!asset.insta360 || asset.insta360->kind != Insta360SourceKind::sphericalInsv) {
        return false;
    }
    // A dataset cached before the camera's fifth GPS value was read is loaded again.
    const auto& gps = dataset->gps();
    // Without GPS samples there is no fifth value to miss, so the cached dataset is kept.
    if (!gps || gps->empty()) {
        return false;
    }
    for (const TelemetryRawSample& sample : *gps) {
        // One sample with a finite fifth value is enough to keep the dataset. If each sample has
        // four values, or a fifth that is NaN, the loop runs out and the dataset is loaded again.
        if (sample.value.size() >= 5 && std::isfinite(sample.value[4])) {
            return false;
        }
    }
    return true;
}

QFuture<void> VideoWorkspaceState::addAudioPaths(const std::vector<std::string>& paths) {
    // An empty list returns here and so does not reach the preview sync at the end of
    // addAudioPathsFrom.
    if (!models_.project || paths.empty() || disposed_) {
        return workspaceReadyFuture();
    }
    return addAudioPathsFrom(std::make_shared<std::vector<std::string>>(paths), 0);
}

// Imports one file per call and moves on when its future finishes, so the clips are added in the
// order of the list.
QFuture<void> VideoWorkspaceState::addAudioPathsFrom(std::shared_ptr<std::vector<std::string>> paths,
                                                     std::size_t index) {
    if (disposed_ || !models_.project) {
        return workspaceReadyFuture();
    }
    if (index >= paths->size()) {
        // Reached once, after the last file, so the audio preview is synced a single time for the
        // whole list. The playhead is read now because it may have moved during the imports.
        const double playhead = models_.project->playheadMs();
        return syncAudioPreview(playhead, true, true);
    }
    const QString path = QString::fromStdString((*paths)[index]);
    // A path of an unsupported type is skipped without a message, unlike a supported one that
    // fails to import.
    if (!isSupportedAudioPath(path)) {
        return addAudioPathsFrom(paths, index + 1);
    }
    return models_.project->importAudioFile(path.toStdString())
        .then(this,
              [this, paths, index, path](const AudioClip::Ptr& clip) {
                  // A failed file is reported by name and the list goes on, so one bad file does
                  // not hold back the others.
                  if (!clip) {
                      showImportMessage(QStringLiteral("Could not import audio from ") + fileNameAfterLastSlash(path) +
                                        QStringLiteral(". Check that the file has a decodable audio stream."));
                  }
                  return addAudioPathsFrom(paths, index + 1);
              })
        .unwrap();
}

}  // namespace orvelle
