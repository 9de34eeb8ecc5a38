// The telemetry load that follows an import, its GPS match prompts, and opening a saved project
// with its missing-media check.
#include <QFileInfo>

#include "core/byte_search.h"
#include "core/file_system_error.h"
#include "core/path_names.h"
#include "insta360/model/insta360_companion_files.h"
#include "project/model/missing_media.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_library_state.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/media_import_paths.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

namespace {

// The project file still holds its telemetry inline: no telemetry sidecar beside it and the key
// in its text.
bool projectFileHoldsInlineTelemetry(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        return false;
    }
    QString sidecar = file;
    // The sidecar name replaces the extension instead of following it: "trip.json" is checked as
    // "trip" plus the suffix. A file without that extension keeps its full name.
    if (sidecar.endsWith(QLatin1String(".json"))) {
        sidecar.chop(5);
    }
    if (QFileInfo::exists(sidecar + kTelemetrySidecarSuffix)) {
        return false;
    }
    // Streamed: a project of many megabytes is never held whole just to find one key.
    try {
        return fileContainsBytes(file, "\"telemetryByAssetId\"");
    } catch (const FileSystemError&) {
        // A file that cannot be read counts as having no inline telemetry, so the only consequence
        // is that the extra save during opening is skipped.
        return false;
    }
}

// Builds the map that restores telemetry after a project is loaded. An entry's existing document
// is preferred, which avoids serializing it again, and null entries are left out.
JsonMap telemetryDocuments(const TelemetryJsonMap& telemetry) {
    JsonMap documents;
    for (const auto& [assetId, entry] : telemetry) {
        if (entry) {
            documents[assetId] = entry->document() ? *entry->document() : entry->toJson();
        }
    }
    return documents;
}

}  // namespace

// Looks only at the cached dataset, so the answer is false for a video whose telemetry has not
// been loaded yet, even if its file contains GPS.
bool VideoWorkspaceState::hasGpsTelemetryFor(const std::string& videoAssetId) const {
    return models_.telemetry &&
           TelemetryDataset::hasGps(models_.telemetry->cachedDatasetFor(QString::fromStdString(videoAssetId)));
}

// Returns a check that is asked again after each asynchronous step. It holds while the same
// project is open, the asset still points to the same file and the telemetry model still wants
// this load.
std::function<bool()> VideoWorkspaceState::telemetryLoadCurrentCheck(const std::string& assetId, const QString& path) {
    ProjectState* project = models_.project;
    // The id is stored besides the pointer because opening another project reuses the same
    // ProjectState, so the pointer alone would not show the switch.
    const std::string projectId = project ? project->projectId() : std::string();
    // Without a telemetry model the check is false from the start, so callers stop before doing
    // any work.
    const TelemetryState::StillWanted stillWanted =
        models_.telemetry ? models_.telemetry->stillWantedCheck(QString::fromStdString(assetId))
                          : TelemetryState::StillWanted([] { return false; });
    return [this, project, projectId, assetId, path, stillWanted] {
        if (disposed_ || !stillWanted || !stillWanted() || models_.project != project || !project ||
            project->projectId() != projectId) {
            return false;
        }
        // Comparing the path catches a video relinked to another file during the load, whose old
        // telemetry would no longer fit.
        const MediaAsset::Ptr asset = project->assetById(assetId);
        return asset && QString::fromStdString(asset->filePath) == path;
    };
}

// Loads telemetry for one video, imports the GPS found in it, offers matches with other recordings
// and then saves. A history step still loads and activates telemetry, but imports no GPS and shows
// no prompts. Load failures are swallowed at the end of either branch, so the returned future
// completes normally.
QFuture<void> VideoWorkspaceState::loadTelemetryForAsset(const std::string& assetId, const QString& path,
                                                         const MediaAsset::Ptr& asset,
                                                         std::optional<GpsTelemetryMatches> existingGpsMatches,
                                                         MediaReloadCause cause) {
    if (!models_.project || !models_.telemetry || !asset) {
        return workspaceReadyFuture();
    }
    // After an undo or redo the restored project already is what the step said: the video's GPS
    // asset is in it or was taken out by the step, and the matches were offered when it was made.
    const bool editsProject = cause != MediaReloadCause::historyStep;
    const std::function<bool()> current = telemetryLoadCurrentCheck(assetId, path);
    if (!current()) {
        return workspaceReadyFuture();
    }
    const QString id = QString::fromStdString(assetId);
    // These three results are set by the load step and read by the prompt steps after it. They are
    // shared because each continuation holds its own copy of the captures.
    auto gps = std::make_shared<GpsAsset::Ptr>();
    auto hasGps = std::make_shared<bool>(false);
    auto found = std::make_shared<bool>(false);
    // Steps 5 and 6 of both kinds of asset, then the autosave with telemetry. A load that found
    // no telemetry has none to store, and whatever its prompts attach asks for its own save: a
    // project of many recordings without telemetry, opened, would otherwise be written whole
    // once per recording, and the next open would wait for those writes.
    const auto prompts = [this, asset, current, gps, hasGps, found, editsProject](const GpsTelemetryMatches& matches) {
        // A video that has GPS of its own is not offered someone else's. The second prompt goes
        // the other way and offers this video's embedded GPS to other videos.
        QFuture<void> forVideo = *hasGps || !editsProject ? workspaceReadyFuture()
                                                          : promptGpsMatchesForVideo(asset, matches, current);
        return forVideo
            .then(this,
                  [this, gps, asset, current] {
                      return *gps ? promptGpsMatchesForEmbeddedGps(*gps, asset->assetId, current)
                                  : workspaceReadyFuture();
                  })
            .unwrap()
            .then(this, [this, current, found] {
                // Checked once more because the prompts may have stayed open for a long time, and
                // the save must not land on a different project.
                if (*found && current()) {
                    autosave(true);
                }
            });
    };
    const auto syncMaxSpeed = [this] {
        if (models_.studio && models_.telemetry) {
            TelemetryState* telemetry = models_.telemetry;
            models_.studio->syncAutoMaxSpeed(
                [telemetry](SpeedometerUnit unit) { return telemetry->autoMaxSpeedFor(unit); });
        }
    };
    // Dual-lens recordings take the longer path below, through companion files; all others go
    // straight to extraction.
    const bool dualLens = asset->insta360 && asset->insta360->kind == Insta360SourceKind::sphericalInsv;
    if (!dualLens) {
        // Here the matches are collected before extraction, or supplied by the caller. The
        // dual-lens path collects them last, after its companion files have been imported.
        const GpsTelemetryMatches matches =
            existingGpsMatches ? *existingGpsMatches : models_.project->gpsMatchesForVideoAsset(assetId);
        return models_.telemetry->extractForAsset(id, path)
            .then(this,
                  [this, id, asset, current, gps, hasGps, found, syncMaxSpeed, prompts, matches, editsProject](bool) {
                      if (!current()) {
                          return workspaceReadyFuture();
                      }
                      const auto dataset = models_.telemetry->cachedDatasetFor(id);
                      *found = dataset != nullptr;
                      *hasGps = TelemetryDataset::hasGps(dataset);
                      // A history step skips the import, which leaves gps null, and that in turn
                      // skips the prompt for embedded GPS.
                      if (dataset && editsProject) {
                          *gps = models_.project->importEmbeddedVideoGps(dataset, *asset);
                      }
                      // Follows the GPS import and comes before the speed sync, which reads its
                      // maximum from the telemetry model.
                      models_.telemetry->activateCachedDataset(id, true);
                      syncMaxSpeed();
                      return prompts(matches);
                  })
            .unwrap()
            .onFailed(this, [] {});
    }
    // A dual-lens recording: the GPX files beside it first, then its own trailer.
    const std::vector<QString> companions =
        editsProject ? Insta360CompanionFiles::findGpxCompanions(path) : std::vector<QString>{};
    // Collects the ids of the companions that were imported, in the order they were found, so they
    // can be attached to the video in one call.
    auto gpsIds = std::make_shared<std::vector<std::string>>();
    QFuture<void> imports = workspaceReadyFuture();
    for (const QString& companion : companions) {
        // Each pass appends to the chain, so the files are imported one after another. If the
        // second of three fails, the first and third are still collected and attached.
        imports = imports
                      .then(this,
                            [this, companion, current, gpsIds] {
                                // When the load is outdated, a null asset is handed on. The next
                                // step ignores it, so the remaining files pass through without
                                // being imported.
                                if (!current()) {
                                    return QtFuture::makeReadyFuture(GpsAsset::Ptr());
                                }
                                GpsFileImport options;
                                options.createStagingClip = false;
                                // The import receives the same check, so it can also notice by
                                // itself that the load has become outdated while it is working.
                                options.isCurrent = current;
                                return models_.project->importGpsFile(companion.toStdString(), options);
                            })
                      .unwrap()
                      .then(this,
                            [gpsIds](const GpsAsset::Ptr& imported) {
                                if (imported) {
                                    gpsIds->push_back(imported->assetId);
                                }
                            })
                      .onFailed(this, [] {});  // one unreadable GPX file does not stop the others
    }
    return imports
        .then(this,
              [this, assetId, id, path, asset, current, gpsIds] {
                  if (!current()) {
                      return workspaceReadyFuture();
                  }
                  if (!gpsIds->empty()) {
                      models_.project->attachGpsToVideoAsset(assetId, *gpsIds);
                  }
                  // The duration is passed in seconds: 90500 ms becomes 90.5.
                  return models_.telemetry->loadInsta360Telemetry(id, path, asset->durationMs / 1000.0,
                                                                  asset->frameRate);
              })
        .unwrap()
        .then(this,
              [this, assetId, id, asset, current, gps, hasGps, found, syncMaxSpeed, prompts, editsProject] {
                  if (!current()) {
                      return workspaceReadyFuture();
                  }
                  const auto dataset = models_.telemetry->cachedDatasetFor(id);
                  *found = dataset != nullptr;
                  *hasGps = TelemetryDataset::hasGps(dataset);
                  // On this path the dataset is activated only when it contains GPS. Without GPS
                  // the active dataset stays as it was, and only the matches are offered.
                  if (*hasGps) {
                      if (editsProject) {
                          *gps = models_.project->importEmbeddedVideoGps(dataset, *asset);
                      }
                      models_.telemetry->activateCachedDataset(id, true);
                      syncMaxSpeed();
                  }
                  // Asked for at this point so that the companions just attached are already part
                  // of the project when matches are searched.
                  return prompts(models_.project->gpsMatchesForVideoAsset(assetId));
              })
        .unwrap()
        .onFailed(this, [] {});
}

// Offers the GPS recordings that match a video without GPS of its own. Matches already attached
// are filtered out, and with nothing left no dialog opens and the returned future is ready at
// once.
QFuture<void> VideoWorkspaceState::promptGpsMatchesForVideo(const MediaAsset::Ptr& asset,
                                                            const GpsTelemetryMatches& matches,
                                                            std::function<bool()> current) {
    if (!current() || hasGpsTelemetryFor(asset->assetId) || !services_.dialogs) {
        return workspaceReadyFuture();
    }
    const GpsTelemetryMatches offered = unattachedGpsMatches(matches);
    if (offered.empty() || disposed_) {
        return workspaceReadyFuture();
    }
    // The text counts distinct GPS recordings, not matches, since one recording may appear in
    // several matches.
    const QString prompt = gpsMatchPromptForVideo(distinctGpsAssetCount(offered));
    return services_.dialogs->confirmGpsMatches(offered, prompt)
        .then(this, [this, offered, current, asset](bool combine) {
            // The dialog may be answered after the project was switched or the video removed, so
            // the check is repeated before anything is attached.
            if (!combine || disposed_ || !current()) {
                return;
            }
            models_.project->attachGpsMatches(offered);
            showImportMessage(QStringLiteral("GPS combined with ") +
                              QString::fromStdString(fileNameFromPath(asset->filePath)) + QStringLiteral("."));
        });
}

// Offers GPS found inside one video to the other videos it matches. Nothing is attached without
// the user's consent, and the project is checked again after the answer.
QFuture<void> VideoWorkspaceState::promptGpsMatchesForEmbeddedGps(const GpsAsset::Ptr& gps, const std::string& assetId,
                                                                  std::function<bool()> current) {
    if (!current() || !services_.dialogs) {
        return workspaceReadyFuture();
    }
    GpsTelemetryMatches others;
    for (const GpsTelemetryMatch& match : models_.project->gpsMatchesForGpsAsset(gps->assetId)) {
        // Leaves out the video the GPS came from and videos that already have GPS in the cache.
        // What remains is then reduced to matches not yet attached.
        if (match.mediaAsset && match.mediaAsset->assetId != assetId &&
            !hasGpsTelemetryFor(match.mediaAsset->assetId)) {
            others.push_back(match);
        }
    }
    const GpsTelemetryMatches offered = unattachedGpsMatches(others);
    if (offered.empty() || disposed_) {
        return workspaceReadyFuture();
    }
    const std::size_t videoCount = distinctVideoAssetCount(offered);
    // An empty display name is treated like a missing one, so the prompt falls back to the file
    // name.
    const QString name = gps->displayName && !gps->displayName->empty()
                             ? QString::fromStdString(*gps->displayName)
                             : QString::fromStdString(fileNameFromPath(gps->filePath));
    return services_.dialogs->confirmGpsMatches(offered, gpsMatchPromptForEmbeddedGps(name, videoCount))
        .then(this, [this, offered, current, videoCount](bool combine) {
            if (!combine || disposed_ || !current()) {
                return;
            }
            models_.project->attachGpsMatches(offered);
            showImportMessage(gpsCombinedWithVideosMessage(videoCount));
        });
}

// Swaps the given project into the existing ProjectState, restores its telemetry and reloads its
// media. suppressAutosave_ stays set from before the load until the reload has finished, and every
// way out, including the failures, clears it again.
QFuture<void> VideoWorkspaceState::replaceOpenedProject(const Project& project) {
    ProjectState* state = models_.project;
    if (disposed_ || !state) {
        return workspaceReadyFuture();
    }
    // A trim held back during playback belongs to the project being replaced: saved with it.
    if (state->deferredEditPending()) {
        // Has to come before the suppression is switched on and before loadProject, while the
        // state still holds the old project with its trim.
        autosave();
    }
    suppressAutosave_ = true;
    const JsonMap documents = telemetryDocuments(project.telemetryByAssetId);
    try {
        state->loadProject(project);
        // Taken directly after the load, so the revision and ids recorded as saved are those of
        // the project just read.
        savedGpsTelemetryRevision_ = state->gpsTelemetryRevision();
        savedGpsTelemetryIds_ = project.gpsTelemetryByAssetId.assetIds();
    } catch (...) {
        suppressAutosave_ = false;
        // This handles an exception thrown directly by the load. Failures in the asynchronous part
        // are caught further down in the same way: the flag is cleared and the error passed on.
        throw;
    }
    // The media reload starts only after the telemetry is restored. Without a telemetry model a
    // ready result takes its place, so the chain below is the same in both cases.
    QFuture<int64_t> restored = models_.telemetry ? models_.telemetry->restoreProjectTelemetry(documents)
                                                  : QtFuture::makeReadyFuture<int64_t>(0);
    return restored
        .then(this,
              [this](int64_t) {
                  return models_.project && !disposed_ ? models_.project->requestMediaReload() : workspaceReadyFuture();
              })
        .unwrap()
        .onFailed(this,
                  [this] {
                      suppressAutosave_ = false;
                      throw;
                  })
        .then(this, [this] { suppressAutosave_ = false; });
}

// Opens a saved project in stages: read it, move inline telemetry out if needed, replace the open
// project, then optionally relink missing media. A null project from the first stage becomes false
// in the second and skips the rest. The last step settles which project is held, whatever the
// outcome.
QFuture<void> VideoWorkspaceState::openSavedProject(const SavedProjectInfo& info, bool checkMissingMedia,
                                                    bool showMessages, bool onlyIntoEmptyTimeline) {
    if (!models_.library || !models_.project || disposed_) {
        return workspaceReadyFuture();
    }
    const std::string projectId = info.projectId;
    const QString projectFile = info.path;
    return models_.library->openProject(projectId)
        .then(this,
              [this, showMessages, projectFile, onlyIntoEmptyTimeline](const Project::Ptr& opened) {
                  if (!opened) {
                      if (showMessages) {
                          showImportMessage(models_.library && models_.library->openRefusedAsHeld()
                                                ? QString::fromUtf8(kProjectHeldElsewhereText)
                                                : QStringLiteral("Could not open project."));
                      }
                      return QtFuture::makeReadyFuture(Project::Ptr());
                  }
                  if (disposed_ || !models_.project) {
                      return QtFuture::makeReadyFuture(Project::Ptr());
                  }
                  // A project the user started while the saved one was read is never replaced,
                  // and the edits made meanwhile are saved.
                  if (onlyIntoEmptyTimeline && timelineHasClips()) {
                      scheduleAutosave();
                      return QtFuture::makeReadyFuture(Project::Ptr());
                  }
                  // Both conditions must hold: the project has telemetry and its file still stores
                  // it inline. The project is then saved once with telemetry before it is opened.
                  if (!opened->telemetryByAssetId.empty() && projectFileHoldsInlineTelemetry(projectFile)) {
                      ProjectSaveOptions options;
                      options.includeTelemetry = true;
                      // The save result is ignored and the project opens even if nothing was
                      // written. An exception, however, passes down the chain and ends the
                      // opening.
                      return models_.library->saveProject(opened, options)
                          .then(this, [opened](const std::optional<SavedProjectInfo>&) { return opened; });
                  }
                  return QtFuture::makeReadyFuture(opened);
              })
        .unwrap()
        .then(this,
              [this](const Project::Ptr& opened) {
                  if (!opened || disposed_) {
                      return QtFuture::makeReadyFuture(false);
                  }
                  // Set before the previews are disposed and the studio and telemetry are changed,
                  // since from there until the new project is loaded the state is a mix of old and
                  // new.
                  suppressAutosave_ = true;
                  beginProjectOpening();
                  return disposeNativePreviewsAtProjectBoundary()
                      .then(this,
                            [this, opened] {
                                if (models_.studio) {
                                    models_.studio->setAviationSettings(opened->aviation);
                                }
                                if (models_.telemetry) {
                                    // Must come before replaceOpenedProject, which restores the
                                    // new project's telemetry. The other way round, the restored
                                    // data would be wiped.
                                    models_.telemetry->clearAll();
                                }
                                return replaceOpenedProject(*opened);
                            })
                      .unwrap()
                      .onFailed(this,
                                [this] {
                                    // replaceOpenedProject clears the flag for its own failures,
                                    // but an error while disposing the previews never reaches it,
                                    // so the flag is cleared here too. The opening state is ended
                                    // and the error passed on.
                                    suppressAutosave_ = false;
                                    endProjectOpening();
                                    throw;
                                })
                      .then(this, [this] {
                          projectMediaReady();
                          return true;
                      });
              })
        .unwrap()
        .then(this,
              [this, projectId, checkMissingMedia](bool replaced) {
                  // The id is compared because another project may have been opened by now.
                  // Skipping the check does not undo the opening, so the result remains true.
                  if (!replaced || disposed_ || !checkMissingMedia || !models_.project || !models_.studio ||
                      models_.project->projectId() != projectId) {
                      return QtFuture::makeReadyFuture(replaced);
                  }
                  // Built from the live state and not from the file just read, so the check sees
                  // the project as it stands after the media reload.
                  const Project::Ptr now = models_.project->buildProject(models_.studio->aviationSettings());
                  if (!hasMissingMedia(*now)) {
                      return QtFuture::makeReadyFuture(replaced);
                  }
                  return confirmMissingMediaBeforeOpen(projectId, now)
                      .then(this,
                            [this, projectId](const Project::Ptr& relinked) {
                                // A null result means the relinking was declined or no longer
                                // applies. The project then stays open with its media missing, and
                                // the opening still counts as done.
                                if (!relinked || disposed_ || !models_.project ||
                                    models_.project->projectId() != projectId) {
                                    return workspaceReadyFuture();
                                }
                                // The relinked document is opened like the first: the
                                // preparing look until its own session shows it.
                                beginProjectOpening();
                                return replaceOpenedProject(*relinked)
                                    .onFailed(this,
                                              [this] {
                                                  endProjectOpening();
                                                  throw;
                                              })
                                    .then(this,
                                          [this, relinked] {
                                              projectMediaReady();
                                              // Saved so that the new media paths last beyond this
                                              // session. Without a library an empty result keeps
                                              // the chain's type.
                                              return models_.library
                                                         ? models_.library->saveProject(relinked)
                                                         : QtFuture::makeReadyFuture(std::optional<SavedProjectInfo>());
                                          })
                                    .unwrap()
                                    .then([](const std::optional<SavedProjectInfo>&) {});
                            })
                      .unwrap()
                      .then([] { return true; });
              })
        .unwrap()
        .then(this, [this, showMessages](bool replaced) {
            if (!replaced || disposed_ || !models_.project || !models_.library) {
                return;
            }
            // A recovery from backup is reported even when messages are off, because recent edits
            // may be lost. The ordinary message appears only when asked for.
            const bool recovered = models_.library->openedFromBackup();
            if (!showMessages && !recovered) {
                return;
            }
            const QString name = QString::fromStdString(models_.project->name());
            showImportMessage(recovered ? QStringLiteral("Recovered the previous saved version of \"") + name +
                                              QStringLiteral("\". Recent edits may be missing.")
                                        : QStringLiteral("Opened \"") + name + QStringLiteral("\"."));
        })
        .then(this, [this](QFuture<void> done) {
            // Whatever came of it, the project now open is the one held: the opened one, or the
            // one kept when the open failed or was set aside (its hold, taken to read it, goes).
            holdOnlyOpenProject();
            // The future has already finished, so this does not block. It rethrows an earlier
            // failure, which therefore still reaches the caller after the hold has been settled.
            done.waitForFinished();
        });
}

// Tells the library which project is open now, taken from the live state. This is correct after a
// successful opening and also after one that left the previous project in place.
void VideoWorkspaceState::holdOnlyOpenProject() {
    if (!disposed_ && models_.library && models_.project) {
        models_.library->setOpenProject(models_.project->projectId());
    }
}

// Returns the project unchanged when no media is missing, the dialog's result when it is, and null
// when there is no dialog service. The caller takes null as "leave the open project as it is".
QFuture<Project::Ptr> VideoWorkspaceState::confirmMissingMediaBeforeOpen(const std::string& projectId,
                                                                         const Project::Ptr& project) {
    if (!project || !hasMissingMedia(*project)) {
        return QtFuture::makeReadyFuture(project);
    }
    if (!services_.dialogs || disposed_) {
        return QtFuture::makeReadyFuture(Project::Ptr());
    }
    return services_.dialogs->resolveMissingMedia(project).then(this, [this, projectId](const Project::Ptr& result) {
        // The dialog can stay open while another project is loaded. Its answer is then dropped,
        // since applying it would replace the wrong project.
        if (disposed_ || !models_.project || models_.project->projectId() != projectId) {
            return Project::Ptr();
        }
        return result;
    });
}

}  // namespace orvelle
