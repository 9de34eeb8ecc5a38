/*
 * Runs the workspace from construction to dispose(): it builds the preview player and the native
 * previews from injected services, binds to the app's models through setDependencies(), and saves
 * the open project. Signals from the models and the player arrive in handlers, and rebuild()
 * passes changes on to listeners. Edits go through scheduleAutosave() to a delayed autosave(),
 * whose outcome decides on a message and a retry. Delayed work is guarded by disposed_, by
 * generation counters that turn an outdated timer into a no-op, or by busy flags. The decode
 * decision is made before the player exists and steers its options, tuning, fallback and crash
 * marker. dispose() has to flush the pending save while the models are still attached, and only
 * then detaches.
 */
#include "workspace/model/video_workspace_state.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "audio/model/timeline_audio_preview.h"
#include "core/timer_delay.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "preview/model/preview_composition_controller.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/preview_player_tuning.h"
#include "project/model/save_failure_texts.h"
#include "workspace/model/asset_thumbnail.h"

namespace orvelle {

namespace {

QString workspaceOnOff(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A decoder property counts as rejected when it names no decoder.
bool decoderRejected(const std::optional<QString>& value) {
    // A missing value becomes an empty string, so "not set", blank, "no" and " NO " all count as
    // rejected, while "vaapi" or "nvdec-copy" count as accepted.
    const QString text = value.value_or(QString()).trimmed().toLower();
    return text.isEmpty() || text == QStringLiteral("no");
}

// An absent property and an empty one are treated alike, so a log line has a readable word in that
// place instead of a gap.
QString orWord(const std::optional<QString>& value, const char* word) {
    return value && !value->isEmpty() ? *value : QString::fromLatin1(word);
}

QFuture<void> readyVoid() {
    return QtFuture::makeReadyFuture();
}

}  // namespace

// The registrar is captured by reference and must outlive the returned factory and the players it
// makes. The options are held by value in the closure, so the factory can be called more than once
// with the same settings.
VideoWorkspaceServices::PlayerFactory mpvPlayerFactory(channels::TextureRegistrar& textures,
                                                       std::map<std::string, std::string> options) {
    return [&textures, options = std::move(options)](const MpvMediaPlayer::ReadyHook& onReady,
                                                     const PlayerVideoOutputOptions& output) {
        auto player = std::make_unique<MpvMediaPlayer>(textures, options, onReady);
        // The ready hook goes in with the constructor and the output is attached right after, so
        // the caller receives a player that already has its video output.
        player->attachVideoOutput(output);
        return std::unique_ptr<MediaPlayer>(std::move(player));
    };
}

// The steps depend on their order: the decode decision precedes the player, and the player's
// signals are connected before its volume is set. Services are optional; a missing one leaves its
// part of the workspace out, and later methods test the pointers again.
VideoWorkspaceState::VideoWorkspaceState(VideoWorkspaceServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    audioPreview_ = services_.audioPreview;
    // 1. Crash reports from now on carry what this screen shows.
    if (services_.crashReporting) {
        // The callback captures `this`, so it is registered with `this` as its key and dispose()
        // withdraws it by the same key.
        services_.crashReporting->setDiagnosticContextProvider(this, [this] { return diagnosticContext(); });
    }
    // 2. Full-screen notifications.
    if (services_.windowManager) {
        services_.windowManager->addListener(this);
    }
    // 3. The telemetry actions: their screens are not built yet, so they complete at once.
    publishTelemetryHelpActions();
    // 4. The window's full-screen state (the window manager answers synchronously here).
    if (services_.windowManager) {
        // Put off until after the current frame, so the query and a possible changed() signal come
        // after construction, when listeners have had a chance to connect.
        afterFrame([this] {
            const bool fullScreen = services_.windowManager->isFullScreen();
            if (fullScreen != isFullscreen_) {
                isFullscreen_ = fullScreen;
                if (fullScreen) {
                    // The selected overlay is dropped on entering full screen, as
                    // onWindowEnterFullScreen() does; this branch covers a window that was full
                    // screen before the listener was added.
                    selectedOverlayId_.reset();
                }
                rebuild();
            }
        });
    }
    // 6. The decode decision comes first here, because the factory builds the player with its
    // output in one step. The GPU attempt marker is written when media is first loaded with
    // hardware decode, not now: a screen that never plays leaves none behind.
    decodeDecision_ =
        services_.resolveDecodeDecision ? services_.resolveDecodeDecision() : resolvePreviewDecodeDecision();
    // 5 and 7. The player, its ready hook and its video output.
    if (services_.makePlayer) {
        PlayerVideoOutputOptions output;
        output.hwdec = decodeDecision_.useHardwareDecode ? QStringLiteral("vaapi") : QStringLiteral("no");
        // A starting size only. refreshPreviewOutputCap() sets a limit later, once a texture
        // exists and the source size can be looked up.
        output.size = QSize(960, 540);
        output.scale = 1.0;
        output.hardwareAcceleration = decodeDecision_.useHardwareDecode;
        player_ = services_.makePlayer(
            [](MediaPlayer& player) {
                player.setPlayerProperty(QStringLiteral("gpu-context"), QStringLiteral("angle"));
                player.setPlayerProperty(QStringLiteral("gpu-hwdec-interop"), QStringLiteral("all"));
            },
            output);
    }
    // 8. The output watch.
    if (player_) {
        // Both signals lead to refreshPreviewOutputCap(): the first when a new texture appears,
        // the second when the output has grown past the limit.
        connect(player_.get(), &MediaPlayer::textureIdChanged, this,
                &VideoWorkspaceState::onWindowsPreviewTextureChanged);
        connect(player_.get(), &MediaPlayer::outputSizeChanged, this,
                &VideoWorkspaceState::onWindowsPreviewRectChanged);
    }
    // 9. The native preview's capabilities.
    if (services_.messenger) {
        nativePreview_ = std::make_unique<MethodChannelNativePreviewBackend>(*services_.messenger);
        // The answer arrives later, on this object's context. dispose() may have run in between
        // without the object being destroyed, so disposed_ is tested as well.
        nativePreview_->capabilities().then(this, [this](const NativePreviewCapabilities& capabilities) {
            if (disposed_) {
                return;
            }
            nativeCapabilities_ = capabilities;
            nativeCapabilitiesLoaded_ = true;
            rebuild();
            // A clip may have been loaded before the capabilities were known, so its renderer is
            // chosen again with the real answer.
            if (const MediaAsset::Ptr asset = loadedClipAsset()) {
                applyRendererChoice(asset.get());
            }
        });
    } else {
        // Without the channel there is no native side to ask: the answer is "unavailable" now,
        // so that 360 frames show the unavailable message instead of waiting for an answer.
        nativeCapabilitiesLoaded_ = true;
    }
    // 10. Tuning.
    applyPlayerTuning();
    // 11. The composition preview client.
    if (services_.messenger && services_.crashReporting) {
        // Created with `this` as QObject parent, which owns it; that is why dispose() calls its
        // dispose() but does not delete it.
        compositionPreview_ = new PreviewCompositionController(*services_.messenger, *services_.crashReporting, this);
        compositionPreview_->setOnPosition(
            [this](double positionMs, bool playing) { handleCompositionPreviewPosition(positionMs, playing); });
        compositionPreview_->setOnActiveChanged([this](bool active) { handleCompositionPreviewActiveChanged(active); });
        connect(compositionPreview_, &PreviewCompositionController::changed, this,
                &VideoWorkspaceState::settleProjectOpening);
    }
    // 12. The player's events.
    if (player_) {
        connect(player_.get(), &MediaPlayer::positionChanged, this, &VideoWorkspaceState::handlePlayerPosition);
        connect(player_.get(), &MediaPlayer::durationChanged, this, [this](double durationMs) {
            // stopPlayerMedia() sets the duration to 0. Without this test a late event from the
            // stopped media would bring the old duration back.
            if (!playerHoldsMedia_) {
                return;
            }
            mediaDurationMs_ = durationMs;
            rebuild();
        });
        connect(player_.get(), &MediaPlayer::playingChanged, this, [this](bool playing) {
            // While the composition preview plays, the player is paused and its events are not
            // the workspace's playing state.
            if (!compositionActive_) {
                handlePlayerPlaying(playing);
            }
        });
        connect(player_.get(), &MediaPlayer::volumeChanged, this, [this](double volume) {
            // The workspace's own muting (0) never becomes the user's volume.
            if (volume > 0.1 && std::isfinite(volume)) {
                // Values above 100 are cut: an event of 130 is stored as 100. An event of 0.1 or
                // less, NaN or infinity leaves both fields as they were.
                volume_ = std::min(volume, 100.0);
                lastNonZeroVolume_ = volume_;
                rebuild();
            }
        });
        connect(player_.get(), &MediaPlayer::videoParamsChanged, this, &VideoWorkspaceState::handleVideoParams);
        connect(player_.get(), &MediaPlayer::playlistIndexChanged, this,
                &VideoWorkspaceState::handlePlayerPlaylistIndex);
        // 13.
        player_->setPlayerProperty(QStringLiteral("prefetch-playlist"), QStringLiteral("yes"));
        // The engine starts at its own volume; the user's default goes in before its first volume
        // event can be taken for the user's choice.
        player_->setVolume(volume_);
    }
}

VideoWorkspaceState::~VideoWorkspaceState() {
    // Harmless if the owner has already called dispose(): the second call returns at its first
    // test.
    dispose();
}

QFuture<void> VideoWorkspaceState::delay(int delayMs) {
    // The injected delay lets time be controlled from outside. The fallback timer takes `this` as
    // its context object.
    return services_.delay ? services_.delay(delayMs) : timerDelay(this, delayMs);
}

// Runs a task once the current frame is done. The task may capture `this` freely, because the
// wrapper drops it when dispose() has run in the meantime.
void VideoWorkspaceState::afterFrame(std::function<void()> task) {
    const AfterThisFrame after = services_.afterThisFrame ? services_.afterThisFrame : afterThisFrameTimer();
    after(this, [this, task = std::move(task)] {
        if (!disposed_) {
            task();
        }
    });
}

void VideoWorkspaceState::debugLog(const QString& line) {
    if (services_.debugLog) {
        services_.debugLog(line);
    } else {
        qDebug().noquote() << line;
    }
}

void VideoWorkspaceState::rebuild() {
    // The one place that emits changed(). The test keeps listeners from being told about a
    // workspace that is being taken apart, even when a late handler calls in.
    if (!disposed_) {
        emit changed();
    }
}

void VideoWorkspaceState::setSelectedOverlayId(std::optional<std::string> id) {
    selectedOverlayId_ = std::move(id);
    rebuild();
}

void VideoWorkspaceState::setFileDragHovering(bool hovering) {
    fileDragHovering_ = hovering;
    rebuild();
}

// ---- dependency wiring ----------------------------------------------------------------------------

void VideoWorkspaceState::installProjectHooks() {
    // The project state calls back into the workspace through these functions. Each captures
    // `this`, so they must be cleared before the workspace goes; setDependencies() does that when
    // the project becomes null, and dispose() at the end.
    ProjectWorkspaceHooks hooks;
    hooks.seekTimelineMs = [this](double ms) { return seekTimelineMs(ms); };
    hooks.requestTimelinePreviewSeek = [this](double ms) { return requestTimelinePreviewSeek(ms); };
    hooks.pausePlayback = [this] { return pausePlayback(); };
    hooks.togglePlayPause = [this] { return togglePlayPause(); };
    hooks.removeClip = [this](const std::string& clipId) { return removeClip(clipId); };
    hooks.reloadTimelinePlaylistForEditedClips = [this] { return reloadTimelinePlaylistForEditedClips(); };
    hooks.addVideoPaths = [this](const std::vector<std::string>& paths, std::optional<VideoImportPlacement> placement) {
        return addVideoPaths(paths, placement);
    };
    hooks.addAudioPaths = [this](const std::vector<std::string>& paths) { return addAudioPaths(paths); };
    hooks.reloadLoadedProjectMedia = [this](MediaReloadCause cause) { return reloadLoadedProjectMedia(cause); };
    hooks.requestAudioPreviewSync = [this](bool hardSync) { return requestAudioPreviewSync(hardSync); };
    // `this` goes along as the owner of the hooks, and the same pointer is passed to
    // clearWorkspaceHooks() later.
    models_.project->setWorkspaceHooks(std::move(hooks), this);
}

void VideoWorkspaceState::installRecorderHooks() {
    RecordingWorkspaceHooks hooks;
    hooks.pausePlayback = [this] { return pausePlayback(); };
    hooks.beginRecordingPlayback = [this](double ms) { return beginRecordingPlayback(ms); };
    // Ending the mute is synchronous, but the hook has to return a future, so it hands back one
    // that is already finished.
    hooks.endRecordingMonitoringMute = [this] {
        endRecordingMonitoringMute();
        return readyVoid();
    };
    hooks.handleRecordingMonitoringMuteChanged = [this] { handleRecordingMonitoringMuteChanged(); };
    models_.recorder->setWorkspaceHooks(std::move(hooks));
}

// May be called repeatedly with the same or other models. A model is disconnected and reconnected
// only when its pointer differs from the stored one, so a repeated call does not deliver a signal
// twice. A null pointer detaches the model.
void VideoWorkspaceState::setDependencies(const WorkspaceModels& models) {
    if (disposed_) {
        return;
    }
    // 1. (The studio state is compared with the stored one in step 3.)
    models_.telemetry = models.telemetry;
    // 2. The hooks every time, before anything else happens to the project state.
    if (models.project) {
        ProjectState* old = models_.project;
        models_.project = models.project;
        installProjectHooks();
        if (old != models.project) {
            if (old) {
                // Drops every connection from the old project to this object, so its later edits
                // cannot schedule a save of the new project.
                disconnect(old, nullptr, this, nullptr);
            }
            // Saving hangs on these two revision signals and not on the general changed() signal,
            // which only triggers a rebuild.
            connect(models.project, &ProjectState::saveRevisionChanged, this, &VideoWorkspaceState::scheduleAutosave);
            connect(models.project, &ProjectState::zoomRevisionChanged, this, &VideoWorkspaceState::scheduleAutosave);
            connect(models.project, &ProjectState::changed, this, &VideoWorkspaceState::onProjectStateChanged);
            connect(models.project, &ProjectState::livePlayheadMsChanged, this,
                    &VideoWorkspaceState::onProjectPlayheadMoved);
            // The preview plan names each asset's thumbnail as its poster.
            connect(models.project, &ProjectState::assetThumbnailChanged, this,
                    &VideoWorkspaceState::onProjectStateChanged);
        }
    } else if (models_.project) {
        disconnect(models_.project, nullptr, this, nullptr);
        models_.project->clearWorkspaceHooks(this);
        models_.project = nullptr;
    }
    // 3.
    if (models.studio != models_.studio) {
        if (models_.studio) {
            disconnect(models_.studio, nullptr, this, nullptr);
        }
        models_.studio = models.studio;
        if (models.studio) {
            connect(models.studio, &StudioState::changed, this, &VideoWorkspaceState::handleStudioStateChanged);
            // Stored as the baseline at once. Otherwise the first changed() signal would find a
            // difference from the old value and schedule a save although nobody had edited the
            // settings.
            lastAviationSettings_ = models.studio->aviationSettings();
            applyNativeCalibration(models.studio->previewCalibration());
        }
    }
    // 4.
    models_.library = models.library;
    // 5.
    if (models.menu != models_.menu) {
        if (models_.menu) {
            disconnect(models_.menu, nullptr, this, nullptr);
        }
        models_.menu = models.menu;
        if (models.menu) {
            connect(models.menu, &AppMenuState::changed, this, &VideoWorkspaceState::handleAppMenuAction);
        }
    }
    // 6.
    models_.analytics = models.analytics;
    // 7.
    if (models.recorder != models_.recorder) {
        if (models_.recorder) {
            disconnect(models_.recorder, nullptr, this, nullptr);
            models_.recorder->clearWorkspaceHooks();
        }
        models_.recorder = models.recorder;
        if (models.recorder) {
            installRecorderHooks();
            connect(models.recorder, &RecordingController::changed, this,
                    &VideoWorkspaceState::handleRecordingControllerChanged);
        }
        // Called for a removed recorder too: a null recorder reads as idle, so a workspace that
        // was in countdown or recording leaves that state and gets its normal tuning back.
        handleRecordingControllerChanged();
    }
    // 8.
    if (!dependenciesSeen_) {
        // Reopening is tried after the first call only. Later calls just swap models and must not
        // load a project over what the user is doing.
        dependenciesSeen_ = true;
        afterFrame([this] { reopenLatestProjectIfEmpty(); });
    }
}

// ---- listeners --------------------------------------------------------------------------------------

void VideoWorkspaceState::handleStudioStateChanged() {
    // The studio's changed() signal covers more than the settings saved with the project, so each
    // concern is compared or tested on its own before it causes work.
    StudioState* studio = models_.studio;
    if (!studio || disposed_) {
        return;
    }
    applyNativeCalibration(studio->previewCalibration());
    rebuild();
    if (studio->aviationSettings() != lastAviationSettings_) {
        // The new value is stored before scheduling, so the next unrelated changed() signal finds
        // no difference and does not restart the autosave delay.
        lastAviationSettings_ = studio->aviationSettings();
        scheduleAutosave();
    }
    // An edit skipped while the export ran is saved now that it has ended.
    if (autosaveSkippedForExport_ && !studio->exporting()) {
        // The flag is cleared first: scheduleAutosave() sets it again by itself if an export turns
        // out to be running.
        autosaveSkippedForExport_ = false;
        scheduleAutosave();
    }
}

void VideoWorkspaceState::onProjectStateChanged() {
    rebuild();
}

void VideoWorkspaceState::handleRecordingControllerChanged() {
    if (disposed_) {
        return;
    }
    // Without a recorder the phase counts as idle. Comparing with the last phase below means that
    // repeated signals within one phase do not touch the player.
    const RecordingPhase phase = models_.recorder ? models_.recorder->phase() : RecordingPhase::idle;
    if (lastRecordingPhase_ == phase) {
        return;
    }
    lastRecordingPhase_ = phase;
    if (!player_) {
        return;
    }
    if (phase == RecordingPhase::countdown || phase == RecordingPhase::recording) {
        // Video follows the audio clock while a voice-over is recorded.
        player_->setPlayerProperty(QStringLiteral("video-sync"), QStringLiteral("audio"));
    } else {
        // The usual tuning is applied as a whole, so the value that video-sync had before the
        // recording need not be remembered.
        applyPlayerTuning();
    }
}

// Sends the calibration only when it differs from the last one or when forced. The value is
// remembered even without a native preview, so nativeCalibration_ reflects the latest studio
// setting in either case.
void VideoWorkspaceState::applyNativeCalibration(const NativeSphericalPreviewCalibration& calibration, bool force) {
    if (!force && nativeCalibration_ && *nativeCalibration_ == calibration) {
        return;
    }
    nativeCalibration_ = calibration;
    if (nativePreview_) {
        // The reply and any failure are of no consequence: the next change sends again.
        nativePreview_->setCalibration(calibration).onFailed(this, [] {});
    }
}

void VideoWorkspaceState::onWindowEnterFullScreen() {
    // The isFullscreen_ test absorbs a repeated notification, and also one for a state that the
    // start-up query has already picked up.
    if (!disposed_ && !isFullscreen_) {
        isFullscreen_ = true;
        selectedOverlayId_.reset();
        rebuild();
    }
}

void VideoWorkspaceState::onWindowLeaveFullScreen() {
    if (!disposed_ && isFullscreen_) {
        isFullscreen_ = false;
        // A drag that was hovering when full screen ended is no longer assumed to be over the
        // window; a new hover event has to set it again.
        fileDragHovering_ = false;
        rebuild();
    }
}

// Called by the crash reporting service through the provider registered in the constructor. It
// reports states and counts only, no project names or file paths.
CrashReporting::DiagnosticContext VideoWorkspaceState::diagnosticContext() const {
    const Timeline* timeline = models_.project ? models_.project->timeline().get() : nullptr;
    // Takes a pointer to one of the timeline's list members, so one lambda serves all three clip
    // kinds. With no project each count is "0".
    const auto count = [timeline](auto member) {
        return timeline ? std::to_string((*(timeline->*member)).size()) : std::string("0");
    };
    return {
        {"playback_state", isPlaying_ ? "playing" : "paused"},
        {"export_active", models_.studio && models_.studio->exporting() ? "true" : "false"},
        {"video_clip_count", count(&Timeline::videoClips)},
        {"audio_clip_count", count(&Timeline::audioClips)},
        {"overlay_clip_count", count(&Timeline::overlayClips)},
    };
}

// ---- saving -----------------------------------------------------------------------------------------

void VideoWorkspaceState::scheduleAutosave() {
    // Each call restarts the wait, so a burst of edits ends in one save. With a 900 ms delay,
    // edits at 0 and 500 ms save once at 1400 ms: the first timer wakes at 900 ms with generation
    // 1, finds 2, and returns.
    if (disposed_ || suppressAutosave_) {
        return;
    }
    if (models_.studio && models_.studio->exporting()) {
        // No timer is started during an export. The flag is picked up by
        // handleStudioStateChanged() when the export ends, or by flushPendingAutosave() if that
        // comes first.
        autosaveSkippedForExport_ = true;
        return;
    }
    const int generation = ++autosaveGeneration_;
    autosavePending_ = true;
    delay(kAutosaveDelayMs).then(this, [this, generation] {
        if (disposed_ || generation != autosaveGeneration_) {
            return;
        }
        autosavePending_ = false;
        autosave();
    });
}

// Saves now if anything is outstanding, and otherwise returns a finished future without writing.
// Callers can wait on the result before they replace the project.
QFuture<void> VideoWorkspaceState::flushPendingAutosave() {
    // An edit held back while an export runs is saved too: the window may close before the
    // export ends, and writing the project document beside a running export is safe. So is a trim
    // the timeline committed silently while playback runs.
    const bool heldEdit = models_.project && models_.project->deferredEditPending();
    // A project whose last save failed is not on disk: leaving it tries once more.
    const bool failedSave = currentSaveFailure().has_value();
    if (!heldEdit && !failedSave && !autosavePending_ && !autosaveSkippedForExport_) {
        return readyVoid();
    }
    // The timer that may still be waiting holds an older generation and does nothing when it
    // fires, so the same edit is not saved a second time.
    ++autosaveGeneration_;
    autosavePending_ = false;
    autosaveSkippedForExport_ = false;
    return autosave();
}

// Reads the failure that the library keeps for the open project. It is empty when there is no
// library or project, or when no failure is recorded.
std::optional<QString> VideoWorkspaceState::currentSaveFailure() const {
    if (!models_.library || !models_.project) {
        return std::nullopt;
    }
    return models_.library->saveFailure(models_.project->projectId());
}

// Builds the project document synchronously and hands it to the library, so the content is fixed
// before this returns and later edits belong to the next save. Only the writing and the handling
// of its outcome come afterwards.
QFuture<void> VideoWorkspaceState::autosave(bool includeTelemetry) {
    CrashReporting* crash = services_.crashReporting;
    // An empty function stands in when there is no crash reporting, so endActivity() can be called
    // on each path without a test.
    const std::function<void()> endActivity =
        crash ? crash->beginActivity(DiagnosticActivity::autosave) : std::function<void()>([] {});
    ProjectState* project = models_.project;
    if (suppressAutosave_ || !project || !models_.studio || !models_.library) {
        // The activity has already begun at this point, so the early return has to end it as well.
        endActivity();
        return readyVoid();
    }
    if (project->deferredEditPending()) {
        // Completed first, so the document says what the timeline shows; the save it asks for is
        // this one.
        project->completeDeferredEdit();
        // Completing the edit can schedule an autosave through the project's signals. Raising the
        // generation cancels that timer, because the document built below already contains the
        // edit.
        ++autosaveGeneration_;
        autosavePending_ = false;
    }
    Project::Ptr document;
    {
        const std::function<void()> endSnapshot =
            crash ? crash->beginActivity(DiagnosticActivity::projectSnapshot) : std::function<void()>([] {});
        try {
            document = project->buildProject(models_.studio->aviationSettings());
        } catch (...) {
            // Both activities are closed before the exception goes on, the inner one first, so a
            // failed snapshot does not leave crash reports claiming that a save is running.
            endSnapshot();
            endActivity();
            throw;
        }
        endSnapshot();
    }
    const int64_t gpsRevision = project->gpsTelemetryRevision();
    // The document carries only the GPS telemetry that its assets and history steps still name.
    // Telemetry they stop naming (an undone import whose redo step went) leaves without a revision
    // step, so the ids written last are compared too: otherwise the sidecar written before would
    // be carried on, holding telemetry the project no longer refers to.
    std::set<std::string> gpsIds = document->gpsTelemetryByAssetId.assetIds();
    // Example: revision 7 was saved with ids {a, b}, then b lost its last reference. The revision
    // is still 7, but the ids are now {a}, so the GPS part is written again. With the same
    // revision and ids it is left out of this save.
    const bool includeGps = savedGpsTelemetryRevision_ != gpsRevision || savedGpsTelemetryIds_ != gpsIds;
    ProjectSaveOptions options;
    options.includeTelemetry = includeTelemetry;
    options.includeGpsTelemetry = includeGps;
    if (includeTelemetry && models_.telemetry) {
        std::vector<QString> assetIds;
        // The datasets are asked for by the assets in the document just built, so telemetry of
        // assets outside it is not passed on.
        for (const MediaAsset::Ptr& asset : *document->assets) {
            assetIds.push_back(QString::fromStdString(asset->assetId));
        }
        TelemetryDatasetsById datasets;
        for (const auto& [assetId, dataset] : models_.telemetry->datasetsForAssetIds(assetIds)) {
            datasets.emplace_back(assetId.toStdString(), dataset);
        }
        options.telemetryDatasets = std::move(datasets);
    }
    // Copied now, because another project may be open by the time the save finishes.
    const std::string projectId = project->projectId();
    return models_.library->saveProject(document, options)
        .then([endActivity](const std::optional<SavedProjectInfo>& saved) {
            // This continuation has no context object and does not touch `this`, so a finished
            // save ends its activity even if the workspace has been destroyed meanwhile.
            endActivity();
            return saved;
        })
        .then(this, [this, includeGps, gpsRevision, gpsIds = std::move(gpsIds),
                     projectId](const std::optional<SavedProjectInfo>& saved) {
            // The GPS state counts as saved only if this save wrote it and the same project still
            // has the same revision. If telemetry changed during the write, the old values stay
            // and the next save includes it again.
            if (saved && !disposed_ && includeGps && models_.project && models_.project->projectId() == projectId &&
                models_.project->gpsTelemetryRevision() == gpsRevision) {
                savedGpsTelemetryRevision_ = gpsRevision;
                savedGpsTelemetryIds_ = gpsIds;
            }
            tellSaveOutcome(projectId);
        });
}

// A failed save is told once per run of failures (every later edit tries again, silently); a
// save that gets through ends the run, so the next failure is told again.
void VideoWorkspaceState::tellSaveOutcome(const std::string& projectId) {
    // For a series of outcomes fail, fail, success, fail, the message appears at the first and the
    // last failure: the success resets saveFailureToldFor_, and the second failure finds its own
    // project id there.
    if (disposed_ || !models_.library) {
        return;
    }
    const std::optional<QString> failure = models_.library->saveFailure(projectId);
    if (!failure) {
        if (saveFailureToldFor_ == projectId) {
            saveFailureToldFor_.reset();
        }
        return;
    }
    // Placed before the "already told" test, so that a silent repeat failure also arms the next
    // attempt.
    retryFailedSave(projectId);
    if (saveFailureToldFor_ == projectId) {
        return;
    }
    saveFailureToldFor_ = projectId;
    if (services_.dialogs) {
        services_.dialogs->showMessage(saveFailedMessage(*failure), kSaveFailureMessageMs);
    }
}

// One retry waits at a time; an edit's save already on its way is left to tell its own outcome.
void VideoWorkspaceState::retryFailedSave(const std::string& projectId) {
    if (saveRetryWaiting_) {
        return;
    }
    saveRetryWaiting_ = true;
    delay(kSaveRetryMs).then(this, [this, projectId] {
        // Released before the tests, so a retry that finds nothing to do does not block later
        // ones.
        saveRetryWaiting_ = false;
        // The situation is judged afresh after the wait: the project may have been replaced, saved
        // by another route, or edited so that an autosave is already due. If this save fails too,
        // tellSaveOutcome() arms the next retry.
        if (disposed_ || autosavePending_ || !models_.project ||
            models_.project->projectId() != projectId || !currentSaveFailure()) {
            return;
        }
        autosave();
    });
}

// ---- menu commands ------------------------------------------------------------------------------------

void VideoWorkspaceState::handleAppMenuAction() {
    if (!models_.menu) {
        return;
    }
    // Taking the action also removes it from the menu state, so a further changed() signal does
    // not run the same command twice.
    const std::optional<AppMenuAction> action = models_.menu->takePendingAction();
    if (!action || disposed_) {
        return;
    }
    switch (*action) {
        case AppMenuAction::renameProject:
            showRenameProjectDialog();
            break;
        case AppMenuAction::openProject:
            openProjectFromLibrary();
            break;
        case AppMenuAction::newProject:
            startNewProject();
            break;
    }
}

QFuture<void> VideoWorkspaceState::showRenameProjectDialog() {
    if (!services_.dialogs || !models_.project) {
        return readyVoid();
    }
    return services_.dialogs->askProjectName(QString::fromStdString(models_.project->name()))
        .then(this, [this](const std::optional<QString>& name) {
            // A cancelled dialog gives no value and ends up as an empty string, just like a name
            // made of spaces; neither renames the project. The project is looked up again because
            // it may have changed while the dialog was open.
            const QString trimmed = name.value_or(QString()).trimmed();
            if (!disposed_ && !trimmed.isEmpty() && models_.project) {
                models_.project->rename(trimmed.toStdString());
            }
        });
}

// A chain of waits: refresh the list, let the user choose, save the open project, ask if that save
// failed, then open the choice. Each step tests disposed_ again, since the workspace can go away
// during any of them, and unwrap() makes the returned future cover the whole chain.
QFuture<void> VideoWorkspaceState::openProjectFromLibrary() {
    if (!services_.dialogs || !models_.library) {
        return readyVoid();
    }
    return models_.library->refreshProjects()
        .then(this,
              [this] {
                  if (disposed_ || !models_.library) {
                      return QtFuture::makeReadyFuture(std::optional<SavedProjectInfo>());
                  }
                  return services_.dialogs->chooseSavedProject(*models_.library);
              })
        .unwrap()
        .then(this,
              [this](const std::optional<SavedProjectInfo>& chosen) {
                  if (!chosen || disposed_) {
                      return readyVoid();
                  }
                  // Copied out of the optional, because the steps below run after this callback
                  // has returned.
                  const SavedProjectInfo info = *chosen;
                  // The open project is saved before it is replaced; when that fails the user
                  // decides whether its changes may go.
                  return flushPendingAutosave()
                      .then(this,
                            [this] {
                                // Read after the flush has finished, so it describes the latest
                                // attempt. No failure means going ahead without a question; a
                                // failure with no dialogs to ask through means the open project
                                // stays.
                                const std::optional<QString> failure = currentSaveFailure();
                                if (disposed_ || !failure) {
                                    return QtFuture::makeReadyFuture(!disposed_);
                                }
                                if (!services_.dialogs) {
                                    return QtFuture::makeReadyFuture(false);
                                }
                                return services_.dialogs->confirmOpenDespiteFailedSave(*failure);
                            })
                      .unwrap()
                      .then(this,
                            [this, info](bool proceed) {
                                if (!proceed || disposed_) {
                                    return readyVoid();
                                }
                                return openSavedProject(info, true, true);
                            })
                      .unwrap();
              })
        .unwrap();
}

// Saves and asks first if there is work, then releases the media, and only then resets the models.
// A "no", or a release that reports false, leaves the project as it is.
QFuture<void> VideoWorkspaceState::startNewProject() {
    ProjectState* project = models_.project;
    if (!project) {
        return readyVoid();
    }
    const Timeline& timeline = *project->timeline();
    const bool hasWork = !timeline.videoClips->empty() || !timeline.overlayClips->empty();
    // Starts as an already given "yes", so a timeline without work goes straight on to the release
    // step without a dialog.
    QFuture<bool> asked = QtFuture::makeReadyFuture(true);
    if (hasWork) {
        asked = autosave()
                    .then(this,
                          [this] {
                              if (disposed_ || !services_.dialogs) {
                                  return QtFuture::makeReadyFuture(false);
                              }
                              // The save has run by now, so the question can mention that it
                              // failed and that the work would be lost.
                              return services_.dialogs->confirmNewProject(currentSaveFailure());
                          })
                    .unwrap();
    }
    return asked
        .then(this,
              [this](bool confirmed) {
                  if (!confirmed || disposed_ || !models_.project) {
                      return QtFuture::makeReadyFuture(false);
                  }
                  // The player and the native previews let go of the old project's media first.
                  return releaseLoadedMedia();
              })
        .unwrap()
        .then(this, [this](bool closed) {
            if (!closed || disposed_ || !models_.project) {
                return;
            }
            // Closing the video and resetting the project raise change signals. With the flag set,
            // scheduleAutosave() ignores them and the half-reset state is not written.
            suppressAutosave_ = true;
            try {
                // A copy of the list whose shared pointers keep the assets alive, independent of
                // what happens to the project's own list.
                std::vector<MediaAsset::Ptr> assets(models_.project->assets()->begin(),
                                                    models_.project->assets()->end());
                forgetTelemetryOfUnusedAssets(assets);
                if (models_.studio) {
                    models_.studio->closeVideo();
                }
                if (models_.telemetry) {
                    models_.telemetry->clearAll();
                }
                models_.project->resetToNewProject();
                holdOnlyOpenProject();
                // The fresh project's GPS revision and an empty id set become the saved baseline,
                // so its first save does not take the GPS telemetry for changed until something is
                // added.
                savedGpsTelemetryRevision_ = models_.project->gpsTelemetryRevision();
                savedGpsTelemetryIds_ = std::set<std::string>();
            } catch (...) {
                // The flag has to be lowered on the exception path too; left set, it would block
                // every later autosave.
                suppressAutosave_ = false;
                throw;
            }
            suppressAutosave_ = false;
            if (services_.dialogs) {
                services_.dialogs->showMessage(QStringLiteral("New project created."), kNewProjectMessageMs);
            }
        });
}

bool VideoWorkspaceState::timelineHasClips() const {
    // Call only with models_.project set; the pointer is used directly.
    const Timeline& timeline = *models_.project->timeline();
    return !timeline.videoClips->empty() || !timeline.overlayClips->empty();
}

QFuture<void> VideoWorkspaceState::reopenLatestProjectIfEmpty() {
    // Runs once after start-up. A timeline that already has clips means the user or another route
    // was quicker, and nothing is loaded over it.
    if (!models_.project || !models_.library || timelineHasClips()) {
        return readyVoid();
    }
    return models_.library->refreshProjects()
        .then(this,
              [this] {
                  if (disposed_ || !models_.library) {
                      return readyVoid();
                  }
                  return reopenFirstFreeProject(models_.library->projects(), 0);
              })
        .unwrap();
}

// Tries the saved projects one by one from `index`, through recursion in the continuation. If the
// first is held by another window and the second is free, index 0 is refused, index 1 loads, and
// the walk ends. Past the end of the list it finishes without opening anything.
QFuture<void> VideoWorkspaceState::reopenFirstFreeProject(std::vector<SavedProjectInfo> newestFirst, size_t index) {
    if (index >= newestFirst.size()) {
        return readyVoid();
    }
    // Copied before the list is moved into the continuation below.
    const SavedProjectInfo info = newestFirst[index];
    return loadSavedProject(info, true)
        .then(this,
              [this, newestFirst = std::move(newestFirst), index]() mutable {
                  // A project another window has open is passed over, as if it were not saved.
                  if (disposed_ || !models_.library || !models_.library->openRefusedAsHeld() ||
                      timelineHasClips()) {
                      return readyVoid();
                  }
                  return reopenFirstFreeProject(std::move(newestFirst), index + 1);
              })
        .unwrap();
}

QFuture<void> VideoWorkspaceState::loadSavedProject(const SavedProjectInfo& info, bool onlyIntoEmptyTimeline) {
    // The last argument carries the caller's wish that the project be loaded only while the
    // timeline is still empty.
    return openSavedProject(info, false, false, onlyIntoEmptyTimeline);
}

void VideoWorkspaceState::forgetTelemetryOfUnusedAssets(const std::vector<std::shared_ptr<const MediaAsset>>& assets) {
    if (!models_.telemetry) {
        return;
    }
    for (const MediaAsset::Ptr& asset : assets) {
        // Assets that an undo or redo step still names keep their telemetry, so that stepping
        // through the history can bring them back complete. Without a project there is no history,
        // and all the given assets are forgotten.
        if (!models_.project || !models_.project->historyReferencesAsset(asset->assetId)) {
            models_.telemetry->forgetAsset(QString::fromStdString(asset->assetId));
        }
    }
}

// ---- player -----------------------------------------------------------------------------------------------

void VideoWorkspaceState::applyPlayerTuning() {
    if (!player_) {
        return;
    }
    // Derived again from the stored decision at each call, the same way as for the output options
    // in the constructor.
    const QString hwdec = decodeDecision_.useHardwareDecode ? QStringLiteral("vaapi") : QStringLiteral("no");
    applyPreviewPlayerTuning(*player_, hwdec);
}

void VideoWorkspaceState::stopPlayerMedia() {
    if (!player_) {
        return;
    }
    // Stopped before the fields are cleared: a duration event raised during stop() can still pass
    // the playerHoldsMedia_ test, and the 0.0 below then overrides it.
    player_->stop();
    playerItems_.reset();
    playerHoldsMedia_ = false;
    mediaDurationMs_ = 0.0;
}

void VideoWorkspaceState::loadPlayerMedia(const QStringList& paths, bool paused) {
    if (!player_ || disposed_) {
        return;
    }
    // Comes before open(), because hardware decoding can start, and crash, as soon as the media is
    // opened.
    armGpuAttemptMarker();
    decodeDiagnosticsDone_ = false;
    // Set before open(), so that a duration event raised while opening is accepted and not dropped
    // as one from stopped media.
    playerHoldsMedia_ = true;
    player_->open(paths, paused);
    playerItems_.reset();
}

void VideoWorkspaceState::armGpuAttemptMarker() {
    // The crash guard goes on disk before the first hardware decode of this screen starts.
    if (!decodeDecision_.useHardwareDecode || gpuAttemptMarkerWritten_ || gpuAttemptMarkerCleared_) {
        return;
    }
    // Set even when the disk write is skipped below. From here on followGpuAttemptMarker() is
    // responsible, and it writes the marker as soon as the player decodes video again.
    gpuAttemptMarkerWritten_ = true;
    if (playerVideoDisabled_ == true) {
        gpuAttemptMarkerSetAside_ = true;
        return;
    }
    markHardwareDecodeFailure();
}

// Keeps the marker on disk only while the player itself decodes video. It acts on changes: a call
// whose value equals gpuAttemptMarkerSetAside_ returns at once, so repeated calls do not write to
// disk.
void VideoWorkspaceState::followGpuAttemptMarker(bool playerVideoOff) {
    if (!gpuAttemptMarkerWritten_ || gpuAttemptMarkerCleared_ || gpuAttemptMarkerSetAside_ == playerVideoOff) {
        return;
    }
    // A native preview or the composition shows the picture: the player decodes no video, so a
    // crash from now on is not its hardware decode and must not turn the next start to CPU.
    gpuAttemptMarkerSetAside_ = playerVideoOff;
    if (playerVideoOff) {
        clearHardwareDecodeAttempt();
    } else {
        markHardwareDecodeFailure();
    }
}

// Ends the guard for good: with gpuAttemptMarkerCleared_ set, neither armGpuAttemptMarker() nor
// followGpuAttemptMarker() writes it again. A marker that was not armed needs no removal.
void VideoWorkspaceState::clearGpuAttemptMarker() {
    if (gpuAttemptMarkerWritten_ && !gpuAttemptMarkerCleared_) {
        gpuAttemptMarkerCleared_ = true;
        gpuAttemptMarkerSetAside_ = false;
        clearHardwareDecodeAttempt();
    }
}

// Limits the longer side of the player's output to kMaxOutputSide and keeps the aspect ratio.
// `force` sends the size again even if it equals the last cap. Zero or negative sizes are ignored,
// leaving the present output as it is.
void VideoWorkspaceState::capPreviewOutput(int width, int height, bool force) {
    if (!player_ || width <= 0 || height <= 0) {
        return;
    }
    const int larger = std::max(width, height);
    if (larger > kMaxOutputSide) {
        // Were the limit 1920, a 3840x2160 source would give scale 0.5 and an output of 1920x1080.
        // The lower bound of 2 keeps a very narrow source from rounding to a side of 0.
        const double scale = static_cast<double>(kMaxOutputSide) / larger;
        const QSize capped(std::max(2, static_cast<int>(std::lround(width * scale))),
                           std::max(2, static_cast<int>(std::lround(height * scale))));
        const bool differs = cappedOutputSize_ != capped;
        if (differs || force) {
            cappedOutputSize_ = capped;
            player_->setOutputSize(capped);
        }
        // Logged on a new size only; the forced repeats from recapStep() would otherwise fill the
        // log with the same line.
        if (differs) {
            debugLog(QStringLiteral("mpv preview output capped to %1x%2 from %3x%4")
                         .arg(capped.width())
                         .arg(capped.height())
                         .arg(width)
                         .arg(height));
        }
        return;
    }
    // The source now has exactly the size that was capped to before, so the output already fits
    // and need not be released.
    if (cappedOutputSize_ == QSize(width, height)) {
        return;
    }
    if (cappedOutputSize_) {
        cappedOutputSize_.reset();
        // The source fits within the limit, so the fixed size is withdrawn and the player chooses
        // its output size itself again.
        player_->setOutputSize(std::nullopt);
    }
}

void VideoWorkspaceState::startForcedRecap(int width, int height) {
    // Raising the generation ends a series still running for an earlier size, so two series never
    // compete with different sizes.
    recapStep(++outputRecapGeneration_, QSize(width, height), kRecapCount);
}

// Sends the cap again `remaining` times, one interval apart, by scheduling itself with a count one
// lower. With 3 it applies the cap three times and the call with 0 ends the series.
void VideoWorkspaceState::recapStep(int generation, QSize size, int remaining) {
    if (remaining <= 0) {
        return;
    }
    delay(kRecapIntervalMs).then(this, [this, generation, size, remaining] {
        if (disposed_ || generation != outputRecapGeneration_) {
            return;
        }
        capPreviewOutput(size.width(), size.height(), true);
        recapStep(generation, size, remaining - 1);
    });
}

void VideoWorkspaceState::refreshPreviewOutputCap() {
    if (disposed_) {
        return;
    }
    // The fallback if no clip gives a size: the studio's video size, or 960x540 without a studio.
    QSize size = models_.studio ? QSize(models_.studio->videoWidth(), models_.studio->videoHeight()) : QSize(960, 540);
    if (ProjectState* project = models_.project) {
        const auto assetSize = [project](const VideoClip& clip) -> std::optional<QSize> {
            const MediaAsset::Ptr asset = project->assetById(clip.assetId);
            if (asset && asset->sourceWidth > 0 && asset->sourceHeight > 0) {
                return QSize(static_cast<int>(asset->sourceWidth), static_cast<int>(asset->sourceHeight));
            }
            return std::nullopt;
        };
        std::optional<QSize> found;
        const VideoClipList& clips = project->timeline()->videoClips;
        // The size of the loaded clip has priority, since that is what the player shows. If the
        // clip is gone or its asset has no size, the clip under the playhead is tried next.
        if (loadedClipId_) {
            for (const VideoClip::Ptr& clip : *clips) {
                if (clip->clipId == *loadedClipId_) {
                    found = assetSize(*clip);
                    break;
                }
            }
        }
        if (!found) {
            const double playheadMs = project->playheadMs();
            for (const VideoClip::Ptr& clip : *clips) {
                // The start is included and the end is not, so at a cut exactly one of two
                // adjoining clips matches: a clip at 1000 ms lasting 500 ms covers 1000 up to but
                // not including 1500.
                if (playheadMs >= clip->timelineStartMs && playheadMs < clip->timelineStartMs + clip->durationMs()) {
                    found = assetSize(*clip);
                    break;
                }
            }
        }
        size = found.value_or(size);
    }
    // Applied at once and then repeated for a while, so that an output which grows back after the
    // first call is brought down again.
    capPreviewOutput(size.width(), size.height(), true);
    startForcedRecap(size.width(), size.height());
}

void VideoWorkspaceState::onWindowsPreviewTextureChanged() {
    if (!player_) {
        return;
    }
    const std::optional<int64_t> textureId = player_->textureId();
    // The signal can also come without a texture or with the same one; only a new id calls for a
    // new cap, because a new output does not carry the old limit.
    if (textureId && textureId != lastTextureId_) {
        lastTextureId_ = textureId;
        refreshPreviewOutputCap();
    }
}

void VideoWorkspaceState::onWindowsPreviewRectChanged() {
    if (!player_) {
        return;
    }
    const QSize size = player_->outputSize();
    // Setting the output size changes it and can lead back here. The chain stops once the longer
    // side is within the limit.
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxOutputSide) {
        refreshPreviewOutputCap();
    }
}

// Reads the properties live at each call, so the same text can be logged before and after a
// fallback and compared. The caller must have made sure that player_ exists.
QString VideoWorkspaceState::decodePropertiesText(const QString& lead) {
    const auto read = [this](const char* name) { return player_->playerProperty(QString::fromLatin1(name)); };
    const auto format = read("video-format");
    return lead + orWord(read("hwdec-current"), "none") + QStringLiteral("; format: ") + format.value_or(QString()) +
           QStringLiteral("; vo=") + orWord(read("vo"), "unknown") + QStringLiteral("; gpu-context=") +
           orWord(read("gpu-context"), "unknown") + QStringLiteral("; gpu-hwdec-interop=") +
           orWord(read("gpu-hwdec-interop"), "unknown") + QStringLiteral("; vf=") + orWord(read("vf"), "none");
}

// Logs what the player decodes with and, if hardware was requested but rejected, tries other
// decoders in turn: VA-API, then nvdec, then vaapi-copy. It stops at the first that hwdec-current
// confirms; the returned future ends with the last step taken.
QFuture<void> VideoWorkspaceState::runDecodeBackendCheck() {
    if (!player_ || disposed_) {
        return readyVoid();
    }
    const char* modeName = kPreviewDecodeModeNames[static_cast<std::size_t>(decodeDecision_.mode)].data();
    debugLog(decodePropertiesText(QStringLiteral("mpv preview decode backend: ")) +
             QStringLiteral("; requestedHardware=") + workspaceOnOff(decodeDecision_.useHardwareDecode) +
             QStringLiteral("; decodeMode=") + QString::fromLatin1(modeName) + QStringLiteral("; recoveredFromCrash=") +
             workspaceOnOff(decodeDecision_.fallback));
    if (!decodeDecision_.useHardwareDecode ||
        !decoderRejected(player_->playerProperty(QStringLiteral("hwdec-current")))) {
        return readyVoid();
    }
    debugLog(QStringLiteral("VA-API preview decode was rejected; trying nvdec."));
    player_->setPlayerProperty(QStringLiteral("hwdec"), QStringLiteral("nvdec"));
    // The player needs time to switch decoders, so hwdec-current is read only after a wait. The
    // player can be gone by then, hence the new test.
    return delay(kNvdecWaitMs)
        .then(this,
              [this] {
                  if (disposed_ || !player_) {
                      return readyVoid();
                  }
                  debugLog(decodePropertiesText(QStringLiteral("mpv preview decode backend after nvdec: ")));
                  if (!decoderRejected(player_->playerProperty(QStringLiteral("hwdec-current")))) {
                      return readyVoid();
                  }
                  debugLog(QStringLiteral("nvdec preview decode was rejected; falling back to vaapi-copy."));
                  player_->setPlayerProperty(QStringLiteral("hwdec"), QStringLiteral("vaapi-copy"));
                  return delay(kCopyFallbackWaitMs).then(this, [this] {
                      if (disposed_ || !player_) {
                          return;
                      }
                      // With the native flat preview showing the picture the player decodes no
                      // video, and its decoder properties would say nothing about the fallback.
                      if (nativeFlatTextureId_) {
                          debugLog(
                              QStringLiteral("Player video decode is disabled: the native flat preview renders "
                                             "the video."));
                          return;
                      }
                      debugLog(decodePropertiesText(QStringLiteral("mpv preview decode backend after fallback: ")));
                  });
              })
        .unwrap()
        .onFailed(this, [] {});
}

void VideoWorkspaceState::queueAssetThumbnail(const std::string& assetId, const QString& path, double durationMs) {
    if (disposed_) {
        return;
    }
    if (models_.project) {
        const MediaAsset::Ptr asset = models_.project->assetById(assetId);
        // A stored path is not enough: the file may have been deleted, so it is looked for on disk
        // before the work is skipped.
        if (asset && asset->thumbnailPath && QFileInfo(QString::fromStdString(*asset->thumbnailPath)).isFile()) {
            return;
        }
    }
    // One entry per asset. A second request updates the path and duration in place and keeps its
    // position in the queue.
    const auto same = std::find_if(pendingThumbnails_.begin(), pendingThumbnails_.end(),
                                   [&assetId](const PendingThumbnail& entry) { return entry.assetId == assetId; });
    if (same != pendingThumbnails_.end()) {
        same->durationMs = durationMs;
        same->path = path;
    } else {
        pendingThumbnails_.push_back({assetId, durationMs, path});
    }
    armThumbnailTimer();
}

void VideoWorkspaceState::armThumbnailTimer() {
    // Either a timer is waiting or a thumbnail is being made, never a second of the same. Requests
    // arriving meanwhile just stay in the queue, and the running step arms the timer again when it
    // ends.
    if (thumbnailTimerArmed_ || thumbnailBusy_) {
        return;
    }
    thumbnailTimerArmed_ = true;
    delay(kThumbnailDelayMs).then(this, [this] {
        thumbnailTimerArmed_ = false;
        runThumbnailStep();
    });
}

void VideoWorkspaceState::runThumbnailStep() {
    if (disposed_ || thumbnailBusy_ || pendingThumbnails_.empty()) {
        return;
    }
    if (!models_.project) {
        pendingThumbnails_.clear();
        return;
    }
    // Copied before the erase, which would leave a reference into the vector pointing at another
    // entry or none.
    const PendingThumbnail entry = pendingThumbnails_.front();
    pendingThumbnails_.erase(pendingThumbnails_.begin());
    thumbnailBusy_ = true;
    generateAssetThumbnail(services_.probeRunner, entry.path, entry.durationMs)
        .then(this, [this, assetId = entry.assetId](const std::optional<QString>& thumbnail) {
            thumbnailBusy_ = false;
            if (disposed_) {
                return;
            }
            if (thumbnail && models_.project) {
                const MediaAsset::Ptr asset = models_.project->assetById(assetId);
                // Looked up again after the work: the asset may have been removed, or have
                // received a thumbnail by another route, which is then kept.
                if (asset && !asset->thumbnailPath) {
                    models_.project->setAssetThumbnailPath(assetId, thumbnail->toStdString());
                }
            }
            if (!pendingThumbnails_.empty()) {
                armThumbnailTimer();
            }
        });
}

QFuture<VideoProbeResult> VideoWorkspaceState::probeVideoMetadata(const QString& path) {
    // Either the workspace's own flag or the project's counts as playing, and the probe is told,
    // so it can take running playback into account.
    const bool playing = isPlaying_ || (models_.project && models_.project->playing());
    return probeVideoFile(this, services_.probeRunner, path, playing);
}

// ---- shut-down --------------------------------------------------------------------------------------------

void VideoWorkspaceState::dispose() {
    // Called by the destructor and possibly earlier by the owner. Order matters: save first, then
    // raise disposed_, then cut the ways back into this object, and release the previews and the
    // player at the end.
    if (disposed_) {
        return;
    }
    // The pending autosave runs before anything is taken apart: an edit made in the last 900 ms
    // is not lost with the screen.
    flushPendingAutosave();
    disposed_ = true;
    // 1.
    if (services_.crashReporting) {
        services_.crashReporting->clearDiagnosticContextProvider(this);
    }
    // 2.
    if (services_.windowManager) {
        services_.windowManager->removeListener(this);
    }
    // 3.
    if (services_.telemetryHelpActions) {
        services_.telemetryHelpActions->reset();
    }
    // 4.
    if (compositionPreview_) {
        // The composition client reports back through callbacks that capture `this`, so it is shut
        // down before the state they use is released.
        compositionPreview_->dispose();
    }
    // 5 and 10.
    if (player_) {
        // Done well before player_.reset(), so that signals raised while the player is shut down
        // do not reach the handlers.
        disconnect(player_.get(), nullptr, this, nullptr);
    }
    // 7 and 8.
    if (models_.project) {
        // The project state belongs to others and can outlive the workspace, so neither its hooks
        // nor its connections may keep pointing here.
        models_.project->clearWorkspaceHooks(this);
        disconnect(models_.project, nullptr, this, nullptr);
    }
    for (QObject* model : std::initializer_list<QObject*>{models_.studio, models_.menu}) {
        if (model) {
            disconnect(model, nullptr, this, nullptr);
        }
    }
    if (models_.recorder) {
        disconnect(models_.recorder, nullptr, this, nullptr);
        models_.recorder->clearWorkspaceHooks();
    }
    // 9. Every timer's continuation checks `disposed_` or its generation.
    ++autosaveGeneration_;
    ++outputRecapGeneration_;
    ++seekGeneration_;
    ++previewSeekGeneration_;
    ++reseekGeneration_;
    ++rebuildTimerGeneration_;
    ++tickerGeneration_;
    // 12.
    if (audioPreview_) {
        audioPreview_->dispose();
    }
    // 13.
    if (nativePreview_) {
        disposeNativeSphericalPreview(QStringLiteral("workspace_disposed"), false);
        // The failure handler has no context object here, unlike elsewhere, since this object may
        // be gone before the reply comes.
        nativePreview_->dispose().onFailed([] {});
    }
    // 14. A normal close leaves no crash guard behind.
    clearGpuAttemptMarker();
    player_.reset();
}

}  // namespace orvelle
