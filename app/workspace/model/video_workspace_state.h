#pragma once

#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/model/recording_controller.h"
#include "gps/model/gps_telemetry_match.h"
#include "project/model/project.h"
#include "state/model/project_workspace_hooks.h"
#include "channels/window_manager.h"
#include "diagnostics/model/crash_reporting.h"
#include "native_preview/model/native_preview_records.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_export_mode.h"
#include "timeline/model/spherical_viewport.h"
#include "updates/model/update_feature_gate.h"
#include "preview/model/preview_decode_preferences.h"
#include "project/model/saved_project_info.h"
#include "util/model/after_this_frame.h"
#include "state/model/timeline_telemetry_view.h"
#include "workspace/model/media_player.h"
#include "workspace/model/preview_surface_choice.h"
#include "workspace/model/telemetry_status_view.h"
#include "workspace/model/mpv_media_player.h"
#include "workspace/model/overlay_drop.h"
#include "workspace/model/overlay_layer_inputs.h"
#include "workspace/model/crop_edit_geometry.h"
#include "workspace/model/playback_controls_values.h"
#include "workspace/model/timeline_playlist.h"
#include "workspace/model/video_file_probe.h"

namespace orvelle::channels {
class ChannelMessenger;
}

namespace orvelle {

class AccountSessionReader;
class AppMenuState;
class DesktopAnalytics;
class MediaAsset;
class MethodChannelNativePreviewBackend;
class PreviewCompositionController;
class ProjectLibraryState;
class ProjectState;
class StudioState;
class TelemetryHelpActionsSlot;
class TelemetryState;
class TimelineAudioPreview;
class WebPageOpener;
class MapApiUsageLogger;
class OverlayPreviewDropHover;
class MediaStreamProbe;
struct ActiveSample;

// What the playback controls and overlays show: the position inside the current media and the
// timeline playhead. Equal for publishing when the positions agree to the microsecond and the
// playheads by less than half a millisecond.
struct PlaybackViewState {
    double positionMs = 0.0;
    double playheadMs = 0.0;

    bool sameForPublishing(const PlaybackViewState& other) const;
};

// The shared models the workspace works with, as the screen's surroundings hand them down; any
// may be missing.
struct WorkspaceModels {
    StudioState* studio = nullptr;
    TelemetryState* telemetry = nullptr;
    ProjectState* project = nullptr;
    ProjectLibraryState* library = nullptr;
    AppMenuState* menu = nullptr;
    DesktopAnalytics* analytics = nullptr;
    RecordingController* recorder = nullptr;
};

// What the workspace asks of the user; the screen shows real dialogs, tests answer directly.
class WorkspaceDialogs {
public:
    virtual ~WorkspaceDialogs() = default;
    // "Rename project": the trimmed name, or none for Cancel.
    virtual QFuture<std::optional<QString>> askProjectName(const QString& currentName) = 0;
    // "Start a new project?": true for "New Project". `saveFailure` is why the current project
    // could not be saved, when it could not: the question then says its changes will be lost.
    virtual QFuture<bool> confirmNewProject(const std::optional<QString>& saveFailure) = 0;
    // Asked before another project replaces one whose save failed (`saveFailure` says why):
    // true when the user lets its unsaved changes go.
    virtual QFuture<bool> confirmOpenDespiteFailedSave(const QString& saveFailure) = 0;
    // The project library dialog: the project to open, or none.
    virtual QFuture<std::optional<SavedProjectInfo>> chooseSavedProject(ProjectLibraryState& library) = 0;
    // A snack bar: for `durationMs`, or until dismissed without one.
    virtual void showMessage(const QString& text, std::optional<int> durationMs) = 0;
    // A snack bar with one action button that stays until dismissed.
    virtual void showMessageWithAction(const QString& text, const QString& actionLabel, std::function<void()> action) {
        Q_UNUSED(actionLabel);
        Q_UNUSED(action);
        showMessage(text, std::nullopt);
    }
    // The "Open Video" file dialog: the chosen path, or none. Without a screen nothing is chosen.
    virtual QFuture<std::optional<QString>> chooseVideoFile() {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    // The missing-media dialog over `project` (modal; a click outside does not close it): the
    // project with the user's relinks and removals, or null when it was closed without one.
    virtual QFuture<Project::Ptr> resolveMissingMedia(const Project::Ptr& project) {
        Q_UNUSED(project);
        return QtFuture::makeReadyFuture(Project::Ptr());
    }
    // The What's New dialog of the running version; settles when it closes.
    virtual QFuture<void> showWhatsNew(const UpdateReleaseNotes& notes, const QString& runningVersion) {
        Q_UNUSED(notes);
        Q_UNUSED(runningVersion);
        return QtFuture::makeReadyFuture();
    }
    // "Export Telemetry": which version to export, or none for Cancel.
    virtual QFuture<std::optional<TelemetryExportMode>> chooseTelemetryExportMode() {
        return QtFuture::makeReadyFuture(std::optional<TelemetryExportMode>());
    }
    // A save-file dialog: the chosen path, or none when dismissed.
    struct SaveFileRequest {
        QString filterName;
        QStringList extensions;
        QString confirmText;
        QString suggestedName;
    };
    virtual QFuture<std::optional<QString>> chooseSaveFile(const SaveFileRequest& request) {
        Q_UNUSED(request);
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    // The "Telemetry Sensors" dialog over the current telemetry with the workspace's export, tips
    // and repair; settles when it closes.
    struct TelemetrySensorsActions {
        std::function<QFuture<void>()> exportTelemetry;
        std::function<QFuture<void>()> openTips;
        std::function<QFuture<void>()> repair;
    };
    virtual QFuture<void> showTelemetrySensorsDialog(TelemetrySensorsActions actions) {
        Q_UNUSED(actions);
        return QtFuture::makeReadyFuture();
    }
    // The capture tips page; settles when it has been handed to the browser.
    virtual QFuture<void> openTelemetryTips() { return QtFuture::makeReadyFuture(); }
    // The "GPS match found" dialog: true only when the user chooses to combine.
    virtual QFuture<bool> confirmGpsMatches(const GpsTelemetryMatches& matches, const QString& prompt) {
        Q_UNUSED(matches);
        Q_UNUSED(prompt);
        return QtFuture::makeReadyFuture(false);
    }
};

// The workspace's fixed surroundings, for its whole life.
struct VideoWorkspaceServices {
    // Makes the player with its ready hook and video output (the real one: mpvPlayerFactory).
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const MpvMediaPlayer::ReadyHook& onReady,
                                                                     const PlayerVideoOutputOptions& output)>;
    // A pause that ends when the future finishes; the workspace's timers are built on it.
    using Delay = std::function<QFuture<void>(int delayMs)>;

    CrashReporting* crashReporting = nullptr;
    channels::WindowManager* windowManager = nullptr;
    TelemetryHelpActionsSlot* telemetryHelpActions = nullptr;
    // The native previews' channels; none: no native previews (capabilities "unavailable").
    channels::ChannelMessenger* messenger = nullptr;
    PlayerFactory makePlayer;
    VideoProbeRunner probeRunner;
    WorkspaceDialogs* dialogs = nullptr;
    Delay delay;                    // empty: real timers
    AfterThisFrame afterThisFrame;  // empty: the real zero-delay timer
    // empty: resolvePreviewDecodeDecision.
    std::function<PreviewDecodeDecision()> resolveDecodeDecision;
    // Where the player's debug lines go; empty: qDebug.
    std::function<void(const QString& line)> debugLog;
    // A monotonic clock in ms for the throttles and hold-offs; empty: the steady clock.
    std::function<int64_t()> nowMs;
    // The native-preview log; empty: the one shared logger in the application data's logs.
    MapApiUsageLogger* nativePreviewLog = nullptr;
    // The timeline audio beside the player; none until the audio preview exists.
    TimelineAudioPreview* audioPreview = nullptr;
    // The update service's What's New status; none: never shown.
    UpdateFeatureGates* updates = nullptr;
    // The running version (empty: the application's).
    QString runningVersion;
    // The application's "an overlay hovers the picture" flag; none: not shared.
    OverlayPreviewDropHover* overlayDropHover = nullptr;
    // The sign-in as the header's avatar reads it; none: always signed out ("Log in"). Whoever
    // gives it rebuilds the header card when it changes.
    const AccountSessionReader* account = nullptr;
    // Opens the site's pages (the telemetry tips); none: the tips open nothing.
    WebPageOpener* webPages = nullptr;
};

// A rotation in degrees as a quarter turn: 0, 90, 180 or 270 (other values to the nearest).
int snapQuarterTurn(int64_t degrees);

// A native-preview log line's time: local, YYYY-MM-DDTHH:MM:SS.mmm, with three more digits for the
// microseconds when they are not zero.
QString nativePreviewLogTime(int64_t epochMicros);

// The real player: MpvMediaPlayer with `options` on top of the engine's defaults, drawing into
// `textures`.
VideoWorkspaceServices::PlayerFactory mpvPlayerFactory(channels::TextureRegistrar& textures,
                                                       std::map<std::string, std::string> options = {});

// The state of the main editing screen for as long as the screen is shown: it wires itself to the
// shared models and the window, keeps the project saved 900 ms after the last change, serves the
// three project commands of the menu, tells crash reports what the screen shows, and owns the
// player with its output cap, decode check and asset thumbnails. "Mounted" is the time between
// construction and dispose(); every continuation runs with this object as context and first
// checks it. UI thread only.
class VideoWorkspaceState : public QObject, public channels::WindowListener {
    Q_OBJECT

public:
    static constexpr int kAutosaveDelayMs = 900;
    static constexpr int kMaxOutputSide = 960;
    static constexpr int kRecapIntervalMs = 250;
    static constexpr int kRecapCount = 10;
    static constexpr int kNvdecWaitMs = 160;
    static constexpr int kCopyFallbackWaitMs = 120;
    static constexpr int kThumbnailDelayMs = 120;
    static constexpr int kNewProjectMessageMs = 4000;
    static constexpr int kSaveFailureMessageMs = 8000;
    // A failed save is tried again this long after it, until one gets through: the folder may come
    // back (a disk remounted, a permission restored) while nobody edits.
    static constexpr int kSaveRetryMs = 10000;

    // Runs the start-up steps; wire the models with setDependencies next.
    explicit VideoWorkspaceState(VideoWorkspaceServices services, QObject* parent = nullptr);
    ~VideoWorkspaceState() override;

    // Dependency wiring: call once after construction and whenever the surroundings change.
    void setDependencies(const WorkspaceModels& models);
    // The shut-down steps; once. Afterwards nothing runs (not mounted).
    void dispose();
    bool isMounted() const { return !disposed_; }

    // --- state -----------------------------------------------------------------------------------
    bool isFullscreen() const { return isFullscreen_; }
    bool isPlaying() const { return isPlaying_; }
    bool suppressAutosave() const { return suppressAutosave_; }
    const std::optional<std::string>& selectedOverlayId() const { return selectedOverlayId_; }
    void setSelectedOverlayId(std::optional<std::string> id);
    bool fileDragHovering() const { return fileDragHovering_; }
    void setFileDragHovering(bool hovering);
    const std::optional<std::string>& loadedClipId() const { return loadedClipId_; }
    const PreviewDecodeDecision& decodeDecision() const { return decodeDecision_; }
    const NativePreviewCapabilities& nativeCapabilities() const { return nativeCapabilities_; }
    bool nativeCapabilitiesLoaded() const { return nativeCapabilitiesLoaded_; }
    std::optional<int64_t> savedGpsTelemetryRevision() const { return savedGpsTelemetryRevision_; }
    bool autosavePending() const { return autosavePending_; }
    MediaPlayer* player() const { return player_.get(); }
    std::optional<QSize> cappedOutputSize() const { return cappedOutputSize_; }
    bool gpuAttemptMarkerCleared() const { return gpuAttemptMarkerCleared_; }
    std::size_t pendingThumbnailCount() const { return pendingThumbnails_.size(); }
    bool thumbnailRunning() const { return thumbnailBusy_; }
    const WorkspaceModels& models() const { return models_; }

    // The five keys a crash report carries.
    CrashReporting::DiagnosticContext diagnosticContext() const;

    // --- saving ----------------------------------------------------------------------------------
    void scheduleAutosave();
    // Saves the project now; settles when the save has (never with a failure of the library,
    // which answers none instead).
    QFuture<void> autosave(bool includeTelemetry = false);
    // The pending autosave, run now, or a new try of the open project's failed save; ready when
    // neither is pending (the shell's before-close hook).
    QFuture<void> flushPendingAutosave();
    // Why the open project's newest save failed; none when it is on disk (or was never saved).
    std::optional<QString> currentSaveFailure() const;

    // --- menu commands ---------------------------------------------------------------------------
    void handleAppMenuAction();
    QFuture<void> showRenameProjectDialog();
    QFuture<void> openProjectFromLibrary();
    QFuture<void> startNewProject();
    QFuture<void> reopenLatestProjectIfEmpty();
    // Opens a saved project in place of the open one (media import and relinking extend it).
    // `onlyIntoEmptyTimeline`: a project the user started while the saved one was read is kept.
    QFuture<void> openSavedProject(const SavedProjectInfo& info, bool checkMissingMedia, bool showMessages,
                                   bool onlyIntoEmptyTimeline = false);
    QFuture<void> loadSavedProject(const SavedProjectInfo& info, bool onlyIntoEmptyTimeline);
    // Opens the first of the list from `index` on that no other window holds.
    QFuture<void> reopenFirstFreeProject(std::vector<SavedProjectInfo> newestFirst, size_t index);
    // Tells the library which project is open now, so it lets go of the ones left.
    void holdOnlyOpenProject();
    bool timelineHasClips() const;
    void forgetTelemetryOfUnusedAssets(const std::vector<std::shared_ptr<const MediaAsset>>& assets);

    // --- shared-model listeners ------------------------------------------------------------------
    void handleStudioStateChanged();
    void onProjectStateChanged();
    void onProjectPlayheadMoved();
    void handleRecordingControllerChanged();
    void applyNativeCalibration(const NativeSphericalPreviewCalibration& calibration, bool force = false);

    // --- player ----------------------------------------------------------------------------------
    // Loads media into the player: arms the GPU crash guard before the first hardware decode and
    // starts a new decode check.
    // Stops the player and forgets what it held: its items and its media's duration.
    void stopPlayerMedia();
    void loadPlayerMedia(const QStringList& paths, bool paused);
    // The tuning list, each property on its own, refusals ignored.
    void applyPlayerTuning();
    // Pauses the player (the timeline playback builds the full pause on it).
    QFuture<void> pausePlayback();
    void capPreviewOutput(int width, int height, bool force = false);
    void startForcedRecap(int width, int height);
    void refreshPreviewOutputCap();
    void onWindowsPreviewTextureChanged();
    void onWindowsPreviewRectChanged();
    // The player's first-picture work: the crash guard removed, the cap, the re-cap series and
    // the decode check.
    void handleVideoParams(const PlayerVideoParams& params);
    QFuture<void> runDecodeBackendCheck();
    void queueAssetThumbnail(const std::string& assetId, const QString& path, double durationMs);
    QFuture<VideoProbeResult> probeVideoMetadata(const QString& path);

    // --- media import and relinking --------------------------------------------------------------
    static constexpr int kImportMessageMs = 4000;

    // "Open Video": the file dialog, then the chosen file becomes the studio's selected video.
    QFuture<void> openVideoFile();
    // Files dropped on the preview: the supported videos that are regular files are imported.
    QFuture<void> handleVideoDrop(const QStringList& paths);
    // Imports the paths one after another; with a placement, each clip lands after the previous.
    QFuture<void> addVideoPaths(const std::vector<std::string>& paths,
                                std::optional<VideoImportPlacement> placement = std::nullopt);
    QFuture<void> addAudioPaths(const std::vector<std::string>& paths);
    // The id of the clip that shows the file (an existing one for a known file), or none.
    QFuture<std::optional<std::string>> importVideoPath(const QString& path,
                                                        std::optional<VideoImportPlacement> placement = std::nullopt);
    QFuture<void> appendVideoPath(const QString& path, std::optional<VideoImportPlacement> placement);
    QFuture<void> loadSelectedStudioVideo(const std::optional<QString>& path);
    QFuture<void> openVideoInPlayer(const QString& path);
    void detectVideoRotation(const QString& path);
    QFuture<void> loadStudioVideoTelemetry(const QString& path);
    // Loads the whole timeline into the player, relinking generated preview files to their
    // recordings; an empty timeline closes the video.
    QFuture<void> reloadLoadedProjectMedia(MediaReloadCause cause = MediaReloadCause::projectChanged);
    // After a history step the load only fills the telemetry state: the project stays as restored.
    QFuture<void> loadTelemetryForAsset(const std::string& assetId, const QString& path, const MediaAsset::Ptr& asset,
                                        std::optional<GpsTelemetryMatches> existingGpsMatches = std::nullopt,
                                        MediaReloadCause cause = MediaReloadCause::projectChanged);
    // The project as the user left the missing-media dialog, or null (also when the screen or
    // the project changed meanwhile); a project without missing media comes back unchanged.
    QFuture<Project::Ptr> confirmMissingMediaBeforeOpen(const std::string& projectId, const Project::Ptr& project);
    bool needsTelemetryLoad(const MediaAsset& asset) const;
    std::optional<std::string> clipIdForAsset(const std::string& assetId) const;
    void syncAssetsFromTelemetry();
    // The picture shows the preparing look: media is loading, or another project is opening and
    // its picture is not ready yet.
    bool preparingPreview() const { return preparingPreview_ || projectOpening_; }

    // --- preview column ---------------------------------------------------------------------------
    // The checks of a column rebuild before its views are built: a studio video to load into an
    // empty timeline, and the telemetry status change that re-syncs the automatic speed maximum.
    void runPreviewColumnChecks();
    // Once per workspace: the What's New dialog after the frame when the update service says so.
    void maybeShowWhatsNew();
    bool whatsNewChecked() const { return whatsNewChecked_; }
    TelemetryStatusView telemetryStatus();
    // The telemetry the overlays draw at the playhead, calibrated. The fullscreen preview passes
    // its playback view's playhead.
    TimelineTelemetryView telemetryUnderPlayhead(std::optional<double> positionPlayheadMs = std::nullopt);
    // The picture's surface for the clip under the playhead; asks for native preview work after
    // the frame (idempotent: every rebuild asks again).
    PreviewSurfaceChoice previewSurfaceAtPlayhead(const QSizeF& picture);
    PreviewSurfaceChoice buildPreviewSurface(const std::optional<ClipFraming>& framing, const QSizeF& picture,
                                             const std::optional<SphericalViewport>& viewport,
                                             const MediaAsset::Ptr& sphericalAsset,
                                             std::optional<double> sphericalSourceMs);
    void logSphericalFallback(const QString& reason, int64_t textureId);

    // --- timeline playback ----------------------------------------------------------------------
    static constexpr int kSeekSwitchSettleMs = 50;
    static constexpr int kPausedSettleMs = 20;
    static constexpr int kOpenSettleMs = 40;
    static constexpr int kJumpWaitMs = 300;
    static constexpr int kJumpSettleMs = 30;
    static constexpr int kRebuildDelayMs = 120;
    static constexpr int kReseekDelayMs = 20;
    static constexpr int kAudioHoldOffMs = 900;
    static constexpr int kPublishIntervalMs = 33;
    static constexpr int kAudioSyncIntervalMs = 150;
    static constexpr int kVolumeCheckIntervalMs = 250;
    static constexpr int kEstimateCapMs = 250;
    static constexpr double kReseekToleranceMs = 80.0;

    QFuture<void> seekTimelineMs(double ms);
    QFuture<void> requestTimelinePreviewSeek(double ms);
    // Play from the end of the video starts over from its beginning.
    QFuture<void> togglePlayPause();
    void setVolume(double value);
    void toggleMute();
    QFuture<void> reloadTimelinePlaylistForEditedClips();
    QFuture<void> removeClip(const std::string& clipId);
    QFuture<void> requestAudioPreviewSync(bool hardSync = true);
    void handleRecordingMonitoringMuteChanged();
    void endRecordingMonitoringMute();
    QFuture<void> beginRecordingPlayback(double ms);
    // Opens the timeline's playlist at the clip under the playhead (the media load's last step).
    QFuture<void> openTimelinePlaylistAtPlayhead(bool play = false);
    QFuture<void> openTimelinePlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex, bool play = false);
    // The player on `items` at item `startIndex`, paused: where it holds them already, or all but a
    // few items that are not the one playing, only those few change (a trim's edit, with a
    // thousand clips, is not the whole playlist opened again on the UI thread); else they are
    // opened as openTimelinePlaylist does.
    QFuture<void> updateTimelinePlaylist(const std::vector<PlayerPlaylistItem>& items, int startIndex);
    void applyLoadedClip(int playlistIndex);
    void setPlaybackPosition(double positionMs, double playheadMs, bool publish = true);
    void publishPlaybackView();
    double displayPlayheadMs() const;
    double playbackPositionEstimate() const;
    double effectivePlayerVolume() const;
    QFuture<void> applyVolumes();
    void refreshPlayerVolume();
    QFuture<void> syncAudioPreview(double ms, bool forcePause, bool hardSync = false);
    // The player's events (connected at start-up; public for the bench).
    void handlePlayerPosition(double positionMs);
    void handlePlayerPlaying(bool playing);
    void handlePlayerPlaylistIndex(int index);

    // The clip visual switch: a clip change whose rotation or size differs from what is shown is
    // held until the player's picture confirms it, or 200 ms pass.
    static constexpr int kClipVisualSwitchMs = 200;
    void commitPendingClipVisualSwitch();
    // Rotation reported by the player's picture, a quarter turn.
    int detectedRotation() const { return detectedRotation_; }
    // Container rotation of the loaded clip's asset as applied to the view; 0 = none.
    int containerRotationOverride() const { return containerRotationOverride_; }
    bool pendingClipVisualSwitch() const { return pendingClipVisualSwitch_; }
    const std::optional<QString>& pendingClipThumbnailPath() const { return pendingClipThumbnailPath_; }
    int pendingClipUserRotation() const { return pendingClipUserRotation_; }

    int playlistIndex() const { return playlistIndex_; }
    const std::optional<QString>& loadedMediaPath() const { return loadedMediaPath_; }
    double playheadMs() const { return playheadMs_; }
    double positionMs() const { return positionMs_; }
    double mediaDurationMs() const { return mediaDurationMs_; }
    const PlaybackViewState& playbackView() const { return playbackView_; }
    std::optional<double> pendingSeekMs() const { return pendingSeekMs_; }
    double volume() const { return volume_; }
    double lastNonZeroVolume() const { return lastNonZeroVolume_; }
    bool recordingMute() const { return recordingMute_; }
    bool playlistDirty() const { return playlistDirty_; }
    const TimelinePlaylist& timelinePlaylist() const { return playlist_; }

    // --- preview path choice -------------------------------------------------------------------
    static constexpr int kSphericalSwitchThrottleMs = 250;
    static constexpr int kTickerIntervalMs = 16;
    static constexpr int kCompositionReseekMs = 450;
    static constexpr int kFlatPreviewMaxSide = 960;

    bool isNativeSphericalEligible(const MediaAsset& asset) const;
    bool isSwitchingSphericalSourceKind(const MediaAsset& asset) const;
    bool canUseNativeSphericalPreview(const MediaAsset& asset) const;
    bool shouldHoldNativeSphericalFrame(const MediaAsset* asset) const;
    bool shouldNativePlay(std::optional<bool> playing = std::nullopt) const;
    MediaAsset::Ptr previewAssetAtPlayhead() const;
    MediaAsset::Ptr loadedClipAsset() const;
    std::optional<SphericalViewport> viewportForClip(const VideoClip& clip, double sourceMs) const;
    bool applyRendererChoice(const MediaAsset* asset);
    QFuture<void> openNativeSphericalPreview(const MediaAsset::Ptr& asset, const SphericalViewport& viewport,
                                             double sourceMs, VideoClip::Ptr clip = nullptr);
    void syncNativeSphericalPlayback(bool playing, bool force = false);
    void seekNativeSpherical(double sourceMs);
    void applyNativeViewport(const SphericalViewport& viewport, bool force = false);
    void requestNativeRefresh();
    void disposeNativeSphericalPreview(const QString& reason, bool sendDispose = true);
    void disposeNativeFlatPreview();
    // Both native sessions go (reason logged, one "dispose") once the composition preview shows
    // the picture: neither is shown again while it is active, and each would keep its decoders.
    void disposeNativePreviewsForComposition();
    QFuture<void> disposeNativePreviewsAtProjectBoundary();
    QFuture<void> switchToNativeFlatPreview(const MediaAsset::Ptr& asset, double sourceMs);
    void syncNativeFlatPlayback(bool playing, bool force = false);
    void handleCompositionPreviewPosition(double timelineMs, bool playing);
    void handleCompositionPreviewActiveChanged(bool active);
    // The project boundary's picture: the preparing look from `beginProjectOpening` on, until
    // `projectMediaReady` has been called and the composition shows the new project or nothing.
    void beginProjectOpening();
    void projectMediaReady();
    void endProjectOpening();
    void settleProjectOpening();
    void logNativePreview(const QString& message);

    std::optional<int64_t> nativeSphericalTextureId() const { return nativeSphericalTextureId_; }
    const std::optional<std::string>& nativeSphericalAssetId() const { return nativeSphericalAssetId_; }
    const std::optional<std::string>& nativeSphericalClipId() const { return nativeSphericalClipId_; }
    bool nativeSphericalOpening() const { return nativeSphericalOpening_; }
    bool nativeSphericalPlayDeferred() const { return nativeSphericalPlayDeferred_; }
    bool nativeSphericalSeekRunning() const { return nativeSphericalSeekRunning_; }
    const std::set<std::string>& failedNativeSphericalAssetIds() const { return failedNativeSphericalAssetIds_; }
    std::optional<int64_t> nativeFlatTextureId() const { return nativeFlatTextureId_; }
    const std::optional<std::string>& nativeFlatAssetId() const { return nativeFlatAssetId_; }
    bool nativeFlatFailed() const { return nativeFlatFailed_; }
    bool nativeFlatOpening() const { return nativeFlatOpening_; }
    std::optional<bool> playerVideoDisabled() const { return playerVideoDisabled_; }
    bool compositionPreviewActive() const { return compositionActive_; }
    PreviewCompositionController* compositionPreview() const { return compositionPreview_; }

    // --- overlays on the picture ----------------------------------------------------------------
    static constexpr int kOverlayDropPreviewClearMs = 120;
    static constexpr int kOverlayDeferredFlushMs = 700;
    static constexpr int kOverlayGeometrySaveMs = 700;

    const std::optional<OverlayDropPreview>& overlayDropPreview() const { return overlayDropPreview_; }
    // A drag moved over the picture: `boxPoint` in the preview box's coordinates, `picture` the
    // picture's size (none while the box is not laid out).
    void updateOverlayDropPreview(const OverlayDragData& data, QPointF boxPoint, std::optional<QSizeF> picture);
    void clearOverlayDropPreview();
    void scheduleOverlayDropPreviewClear();
    // The drop: a catalogue overlay becomes a timeline clip at the playhead, a tray card's overlay
    // goes back on the picture; anything else is ignored.
    void acceptOverlayDrop(const OverlayDragData& data, QPointF boxPoint, std::optional<QSizeF> picture);
    // The picture's own selection of studio overlays.
    void selectWorkspaceOverlay(const std::optional<std::string>& overlayId);
    // The save of card geometry, 700 ms after the last change and not while playing.
    void scheduleOverlayGeometrySave();
    // The time the overlay layer shows: like displayPlayheadMs, at the published playback view.
    double overlayLayerTimeMs() const;
    // Every card on the picture at the layer time, with its telemetry.
    OverlayLayerInputs overlayLayerInputs();
    // The studio overlays on the tray, in catalogue order.
    std::vector<OverlayDefinition> trayOverlays() const;
    // A pointer press on the picture that no card took.
    void clearOverlaySelections();

    // The cards' reports, routed to the project (timeline clips) or the studio (studio overlays).
    void selectOverlayCard(const OverlayCardInputs& card);
    void removeOverlayCard(const std::string& overlayId, const std::optional<std::string>& clipId);
    // A studio card dragged onto the tray: true when it went there.
    bool moveOverlayCardToTray(const std::string& overlayId);
    void moveOverlayCard(const OverlayCardInputs& card, QPointF offset);
    void resizeOverlayCard(const OverlayCardInputs& card, const OverlayPlacementGeometry& geometry);
    void endOverlayCardMove(const OverlayCardInputs& card);
    void endOverlayCardResize(const OverlayCardInputs& card);
    // The card's overlay is still there: its clip in the timeline, its studio overlay on the picture.
    bool overlayCardTargetExists(const OverlayCardInputs& card) const;
    // Inline text editing of a timeline text clip: one edit transaction from begin to commit.
    void beginOverlayTextEdit(const std::string& clipId);
    void previewOverlayTextEdit(const std::string& clipId, const QString& text);
    void commitOverlayTextEdit(const std::string& clipId, const QString& text);
    // The workspace's pause of n ms (the cards' commit timers use it too).
    QFuture<void> overlayDelay(int delayMs) { return delay(delayMs); }

    // --- playback controls and canvas shape bar -------------------------------------------------
    static constexpr int kFullscreenFailureMessageMs = 4000;

    const std::optional<SelectedResetMarker>& selectedResetMarker() const { return selectedResetMarker_; }
    const std::optional<std::string>& cropEditClipId() const { return cropEditClipId_; }
    // While the composition preview shows the picture, the whole source behind the crop box is
    // the player's view: the crop still refresh parks the player on the crop-edit clip at the
    // playhead's source time (one loop at a time, the newest request winning).
    void requestCropStillRefresh(const std::string& clipId, double sourceMs);
    bool cropStillRefreshRunning() const { return cropStillRefreshRunning_; }
    const std::optional<QString>& lastCropStillKey() const { return lastCropStillKey_; }
    // The strip's values for the normal picture or, with `fullscreen`, the fullscreen preview.
    PlaybackControlsValues playbackControlsValues(bool fullscreen) const;
    bool markersEditable() const;
    // The project's canvas, else the source's; none without a project.
    ProjectCanvas::Ptr shownCanvas() const;
    // The clip under the effective playhead, or null.
    VideoClip::Ptr clipAtEffectivePlayhead() const;
    void selectResetMarker(const ResetMarker& marker);
    void removeResetPoint(const ResetMarker& marker);
    void removeSelectedResetMarker();
    // The rebuild check: a selected marker whose point is gone is cleared after the frame.
    void checkSelectedResetMarker();
    void applyCanvasPreset(const CanvasPreset& preset);
    void setClipFrameModeFromBar(ClipFrameMode mode);
    void toggleClipReframe();
    void zoomClipCrop(double factor);
    void resetClipFrame();
    // "Undo" of "Framing reset.": only while the reset's own undo entry is the newest.
    void undoFramingReset();
    void rotateClip90();
    void setFullscreen(bool fullscreen);

    // --- telemetry export ------------------------------------------------------------------------
    static constexpr int kTelemetryMessageMs = 4000;
    // The raw stream or the repaired document of the selected video, to a file the user names.
    QFuture<void> exportTelemetry();
    // Repairs the loaded telemetry unless the update service blocks it; a repair that produced
    // data is saved into the project.
    QFuture<void> repairTelemetry();
    QFuture<void> openTelemetrySensorsDialog();
    // The last update status says a newer version can be installed.
    bool updateAvailable() const;
    // Hands this workspace's telemetry actions to the overlay panels.
    void publishTelemetryHelpActions();

    // --- crop and reframe on the picture ----------------------------------------------------------
    static constexpr int kCropFlushDelayMs = 700;

    // The crop being edited on the picture, live; the project is written when the gesture ends.
    struct CropPreview {
        std::string clipId;
        NormalizedRect rect;
    };
    // What crop editing works on: the clip under the playhead in crop mode, its framing there and
    // the crop rectangle the picture shows.
    struct CropEditTarget {
        VideoClip::Ptr clip;
        double sourceMs = 0.0;
        ClipFraming framing;
        NormalizedRect rectInUse;
        // The start rect of a handle drag while one runs.
        std::optional<NormalizedRect> handleDragStart;
    };
    // None when crop editing is off (no clip in crop mode under the playhead, another clip's
    // controls open, or playing with a composition session).
    std::optional<CropEditTarget> cropEditTarget() const;
    const std::optional<CropPreview>& cropPreview() const { return cropPreview_; }
    void setCropPreview(const std::string& clipId, const NormalizedRect& rect);
    void commitCropPreview(const std::optional<std::string>& clipId);
    // A press in the preview area outside the picture box.
    void endCropEditing();
    // A handle gesture, `pixelDelta` the pointer's move since the last update.
    void beginCropHandleDrag(CropResizeHandle handle);
    void updateCropHandleDrag(CropResizeHandle handle, QPointF pixelDelta, QSizeF picture);
    void endCropHandleDrag();
    bool cropHandleDragRunning() const { return cropHandleDrag_.has_value(); }
    // Pan and pinch on the picture; the focal point in global coordinates.
    void beginCropPinch(QPointF focalPoint);
    void updateCropPinch(double scale, QPointF focalPoint, QSizeF picture);
    void endCropPinch();
    bool cropGestureRunning() const { return cropHandleDrag_.has_value() || cropPinch_.has_value(); }

    // The reframe layer lies over the picture: the reframe panel is open on a 360 clip the native
    // preview can show.
    bool reframeLayerShown() const;
    void beginReframeDrag();
    void updateReframeDrag(QPointF offset, double scale, bool rollMode);
    void endReframeDrag();
    void scrollReframeFov(double delta);
    bool reframeDragRunning() const { return reframeDragClipId_.has_value(); }
    const std::optional<SphericalViewport>& viewportOverride() const { return viewportOverride_; }
    // The chip's text while a drag shows a view, else empty.
    QString reframeStatusChip() const;

    // channels::WindowListener
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;

signals:
    // The screen should rebuild from the state.
    void changed();
    // The live crop rectangle changed (the frame follows without a full rebuild).
    void cropPreviewChanged();
    // The playback view was published.
    void playbackViewChanged();
    // The drop preview over the picture changed.
    void overlayDropPreviewChanged();

private:
    // After a save of `projectId`: the snack bar for a new run of failures, or the run's end.
    void tellSaveOutcome(const std::string& projectId);
    void retryFailedSave(const std::string& projectId);
    // The time the picture shows while playing at `playingMs`: a preview seek's time first, then the
    // project's playhead while scrubbing, clamped to the timeline when it has an end.
    double shownTimeMs(double playingMs) const;
    // The project's playhead lies at the end of the video (or past it), where playing stops.
    bool playheadAtVideoEnd() const;
    // Plays when paused, pauses when playing, wherever the playhead is.
    QFuture<void> playOrPause();
    static constexpr double kVideoEndToleranceMs = 1.0;
    struct PendingThumbnail {
        std::string assetId;
        double durationMs = 0.0;
        QString path;
    };

    QFuture<void> delay(int delayMs);
    void afterFrame(std::function<void()> task);
    void runCropStillRefresh(const std::string& clipId);
    void debugLog(const QString& line);
    void rebuild();
    void installProjectHooks();
    void installRecorderHooks();
    // One application of a forced re-cap series and the wait before the next.
    void recapStep(int generation, QSize size, int remaining);
    void armThumbnailTimer();
    void runThumbnailStep();
    QString decodePropertiesText(const QString& separatorBeforeVo);
    void clearGpuAttemptMarker();
    // The crash guard is on disk only while the player may be making its first hardware decode:
    // armed before the first load, set aside while its video is switched off (no decode can
    // crash then) and put back when it is switched on before any picture arrived.
    void armGpuAttemptMarker();
    void followGpuAttemptMarker(bool playerVideoOff);

    // Timeline playback.
    int64_t now() const;
    // The timeline's end, worked out once per timeline value (position events ask for it often).
    double timelineEndMsNow() const;
    bool paused() const;
    bool scrubbing() const;
    std::optional<double> previewPlayhead() const;
    void writeProjectPlayhead(double ms);
    VideoClip::Ptr loadedClip() const;
    ActiveSample activeSampleAt(double ms) const;
    QFuture<void> seekOnPlayer(int generation, double ms, double target, int item, bool switching, bool pausedSeek,
                               bool handOver, VideoClip::Ptr clip, double sourceMs);
    QFuture<void> pausedSettle(int generation, double target);
    // Pause, 20 ms, seek to the target again, pause; each step only while the seek is current.
    QFuture<void> pauseAndReseek(int generation, double target);
    // Jumps the player to `item`; the clip becomes the loaded one only while `current` holds.
    QFuture<void> jumpToPlaylistIndex(int item, std::function<bool()> current = {});
    void runPreviewSeekLoop();
    QFuture<void> applyPreviewSeek(int generation, double ms);
    void seekPlayerToMs(double ms);
    void checkEndOfClip(const VideoClip& clip, double positionMs, double timelineMs);
    QFuture<void> advanceTo(double timelineMs);
    QFuture<void> reachTimelineEnd();
    void armReseekGuard(const std::string& clipId);
    void publishThrottled();
    void startAudioHoldOff();
    void scheduleClipVisualSwitch(const MediaAsset& asset, const VideoClip& clip);
    void clearPendingClipVisualSwitch();
    // The audio preview's master volume follows the user volume; its mute follows the recording.
    void applyAudioPreviewMasterVolume();
    void setAudioPreviewMuted(bool muted);
    void schedulePlaylistRebuild();
    QFuture<void> rebuildPlaylist();
    // No media loaded any more: the playback fields, the native previews and the player let go
    // of it; false when the screen went away meanwhile.
    QFuture<bool> releaseLoadedMedia();
    QFuture<void> closeVideo();
    void endSeek(int generation, bool handedOver);
    void reportPreviewFailure(const QString& line, std::exception_ptr error);
    // Native previews.
    std::optional<std::string> sphericalSessionKey() const;
    std::optional<double> matchingNativeSourceMs() const;
    void runNativeSeekLoop();
    void runViewportLoop();
    void runRefreshLoop();
    void refreshNativeOnce();
    void updateNativeTicker();
    void clearSphericalFields();
    // Media import.
    void showImportMessage(const QString& text);
    // The loading state a media load starts with: preparing, position zero, rotations cleared.
    void beginMediaLoad();
    QFuture<void> addVideoPathsFrom(std::shared_ptr<std::vector<std::string>> paths, std::size_t index,
                                    std::shared_ptr<std::optional<VideoImportPlacement>> placement);
    QFuture<void> addAudioPathsFrom(std::shared_ptr<std::vector<std::string>> paths, std::size_t index);
    QFuture<std::optional<std::string>> importKnownVideo(const VideoClip::Ptr& clip, const MediaAsset::Ptr& asset,
                                                         const QString& path);
    QFuture<std::optional<std::string>> importNewVideo(const QString& path,
                                                       std::optional<VideoImportPlacement> placement);
    QFuture<MediaAsset::Ptr> enrichAssetFacts(const MediaAsset::Ptr& asset);
    QFuture<bool> isAudioOnlyFile(const QString& path);
    QFuture<void> relinkGeneratedPreviewFiles(VideoClipList clips, std::size_t index);
    QFuture<void> enrichClipAssets(VideoClipList clips, std::size_t index);
    QFuture<void> loadReloadedPlaylist(VideoClipList clips, MediaReloadCause cause);
    QFuture<void> replaceOpenedProject(const Project& project);
    std::function<bool()> telemetryLoadCurrentCheck(const std::string& assetId, const QString& path);
    QFuture<void> promptGpsMatchesForVideo(const MediaAsset::Ptr& asset, const GpsTelemetryMatches& matches,
                                           std::function<bool()> current);
    QFuture<void> promptGpsMatchesForEmbeddedGps(const GpsAsset::Ptr& gps, const std::string& assetId,
                                                 std::function<bool()> current);
    bool hasGpsTelemetryFor(const std::string& videoAssetId) const;
    // Overlays on the picture.
    void setOverlayDropHoverActive(bool active);
    void runOverlayDeferredFlush(int generation, ProjectState* project);
    void runOverlayGeometrySave(int generation, ProjectState* project);
    TelemetrySnapshot overlayBaseSnapshot(double timeMs);
    // Crop and reframe.
    std::optional<NormalizedRect> framedCropRectAtPlayhead(const VideoClip& clip) const;
    void runCropFlush(int generation, ProjectState* project);
    VideoClip::Ptr clipById(const std::string& clipId) const;
    double playheadSourceMs(const VideoClip& clip) const;
    bool workspaceSelectionCounts() const;

    VideoWorkspaceServices services_;
    WorkspaceModels models_;
    bool disposed_ = false;
    bool dependenciesSeen_ = false;
    AviationOverlaySettings::Ptr lastAviationSettings_;
    std::optional<RecordingPhase> lastRecordingPhase_;

    std::unique_ptr<MediaPlayer> player_;
    PreviewDecodeDecision decodeDecision_;
    std::unique_ptr<MethodChannelNativePreviewBackend> nativePreview_;
    PreviewCompositionController* compositionPreview_ = nullptr;  // a child
    NativePreviewCapabilities nativeCapabilities_;
    bool nativeCapabilitiesLoaded_ = false;
    std::optional<NativeSphericalPreviewCalibration> nativeCalibration_;
    std::optional<int64_t> nativeFlatTextureId_;
    std::optional<int64_t> lastTextureId_;
    int outputRecapGeneration_ = 0;

    std::optional<std::string> loadedClipId_;
    bool isPlaying_ = false;
    TimelineAudioPreview* audioPreview_ = nullptr;  // none until the audio preview exists

    // Timeline playback.
    TimelinePlaylist playlist_;
    // The timeline items the player holds as they were last handed to it; none when it holds
    // something else or nothing (opened files, stopped), or it is not known.
    std::optional<std::vector<PlayerPlaylistItem>> playerItems_;
    int playlistIndex_ = 0;
    std::optional<QString> loadedMediaPath_;
    double playheadMs_ = 0.0;
    double positionMs_ = 0.0;
    double mediaDurationMs_ = 0.0;
    // The player was handed media and not stopped since: a duration it reports while this is
    // false is of media it no longer holds (an event that arrived after the stop).
    bool playerHoldsMedia_ = false;
    PlaybackViewState playbackView_;
    bool playbackViewPublishedOnce_ = false;
    int seekGeneration_ = 0;
    std::optional<double> pendingSeekMs_;
    int previewSeekGeneration_ = 0;
    std::optional<double> pendingPreviewSeekMs_;
    bool previewSeekLoopRunning_ = false;
    bool playlistDirty_ = false;
    bool playlistRebuildRunning_ = false;
    int rebuildTimerGeneration_ = 0;
    bool preparingPreview_ = false;
    // From the moment another project starts to replace the open one until its picture can show:
    // its media is loaded and the composition shows it (or will not show anything).
    bool projectOpening_ = false;
    bool projectOpeningMediaReady_ = false;
    std::shared_ptr<MediaStreamProbe> streamProbe_;  // made on first use
    std::optional<TelemetryLoadStatus> lastTelemetryStatus_;
    std::optional<TelemetryDataMode> lastTelemetryMode_;
    TelemetryStatusDeriver telemetryStatusDeriver_;
    QString lastHoldLogKey_;
    bool whatsNewChecked_ = false;
    bool clipAdvanceInFlight_ = false;
    int reseekGeneration_ = 0;
    std::optional<std::string> reseekClipId_;
    std::optional<int64_t> audioSyncHoldOffUntil_;
    std::optional<int64_t> lastAudioSyncAt_;
    std::optional<int64_t> lastPublishAt_;
    bool publishTimerArmed_ = false;
    std::optional<int64_t> lastPositionEventAt_;
    std::optional<int64_t> lastVolumeCheckAt_;
    double volume_ = 70.0;
    double lastNonZeroVolume_ = 70.0;
    bool recordingMute_ = false;
    std::optional<double> lastAppliedPlayerVolume_;
    // Jumps the workspace asked for and still waits on: index events meanwhile are the player
    // passing through items the jump itself makes loaded.
    int jumpsInFlight_ = 0;
    int detectedRotation_ = 0;
    int containerRotationOverride_ = 0;
    bool pendingClipVisualSwitch_ = false;
    bool pendingClipAwaitsVideoParams_ = false;
    std::optional<int> pendingClipRotation_;
    std::optional<int> pendingClipWidth_;
    std::optional<int> pendingClipHeight_;
    std::optional<QString> pendingClipThumbnailPath_;
    int pendingClipUserRotation_ = 0;
    int clipVisualSwitchGeneration_ = 0;
    mutable Timeline::Ptr timelineEndOf_;
    mutable double timelineEnd_ = 0.0;

    // Native previews.
    std::set<std::string> failedNativeSphericalAssetIds_;
    std::optional<std::string> nativeSphericalAssetId_;
    std::optional<std::string> nativeSphericalClipId_;
    std::optional<NativeSphericalPreviewSourceKind> nativeSphericalSourceKind_;
    std::optional<int64_t> nativeSphericalTextureId_;
    bool nativeSphericalOpening_ = false;
    std::optional<int64_t> nativeSphericalLastSwitchAt_;
    struct DeferredSphericalOpen {
        MediaAsset::Ptr asset;
        VideoClip::Ptr clip;
        double sourceMs = 0.0;
        SphericalViewport viewport;
    };
    std::optional<DeferredSphericalOpen> nativeSphericalDeferredOpen_;
    std::optional<std::pair<std::string, double>> nativeSphericalPendingSeek_;
    bool nativeSphericalSeekRunning_ = false;
    std::optional<double> nativeSphericalLastSeekMs_;
    std::optional<bool> nativeSphericalPlaying_;
    bool nativeSphericalPlayDeferred_ = false;
    bool nativeSphericalTransition_ = false;
    bool nativeSphericalSeekNeeded_ = false;
    std::optional<SphericalViewport> nativeSphericalLastViewport_;
    std::optional<SphericalViewport> nativeSphericalPendingViewport_;
    bool viewportLoopRunning_ = false;
    bool refreshRequested_ = false;
    bool refreshLoopRunning_ = false;
    int tickerGeneration_ = 0;
    bool tickerRunning_ = false;
    std::optional<std::string> nativeFlatAssetId_;
    bool nativeFlatOpening_ = false;
    std::optional<std::string> nativeFlatOpeningAssetId_;
    bool nativeFlatFailed_ = false;
    std::optional<double> nativeFlatLastSeekMs_;
    // The newest source time asked of the flat session while its open was under way: the open,
    // once done, seeks there rather than to where it started.
    std::optional<double> nativeFlatWantedMs_;
    std::optional<bool> nativeFlatPlaying_;
    bool nativeFlatSeekNeeded_ = false;
    std::optional<bool> playerVideoDisabled_;
    bool compositionActive_ = false;

    std::optional<QSize> cappedOutputSize_;
    bool decodeDiagnosticsDone_ = false;
    bool gpuAttemptMarkerWritten_ = false;
    bool gpuAttemptMarkerCleared_ = false;
    bool gpuAttemptMarkerSetAside_ = false;
    std::vector<PendingThumbnail> pendingThumbnails_;
    bool thumbnailBusy_ = false;
    bool thumbnailTimerArmed_ = false;

    std::optional<std::string> selectedOverlayId_;
    std::optional<SelectedResetMarker> selectedResetMarker_;
    bool resetMarkerCheckQueued_ = false;
    std::optional<std::string> cropEditClipId_;
    std::optional<double> pendingCropStillMs_;
    bool cropStillRefreshRunning_ = false;
    std::optional<QString> lastCropStillKey_;
    std::optional<CropPreview> cropPreview_;
    struct CropHandleDrag {
        std::string clipId;
        NormalizedRect start;
        QPointF offset;
    };
    std::optional<CropHandleDrag> cropHandleDrag_;
    struct CropPinch {
        std::string clipId;
        NormalizedRect start;
        QPointF focalPoint;
    };
    std::optional<CropPinch> cropPinch_;
    int cropFlushGeneration_ = 0;
    std::optional<std::string> reframeDragClipId_;
    std::optional<SphericalViewport> reframeDragStartViewport_;
    std::optional<SphericalViewport> viewportOverride_;
    std::optional<double> reframeDragSourceTimeMs_;
    // The undo entry "Framing reset." recorded, while its "Undo" may still take it back.
    std::shared_ptr<const void> framingResetUndoEntry_;
    std::optional<OverlayDropPreview> overlayDropPreview_;
    int overlayDropClearGeneration_ = 0;
    int overlayDeferredFlushGeneration_ = 0;
    int overlayGeometrySaveGeneration_ = 0;
    bool isFullscreen_ = false;
    bool fileDragHovering_ = false;
    int autosaveGeneration_ = 0;
    bool autosavePending_ = false;
    // An edit arrived while an export ran; saved once the export ends.
    bool autosaveSkippedForExport_ = false;
    bool suppressAutosave_ = false;
    // The project whose failed save the user was told of: one message per run of failures.
    std::optional<std::string> saveFailureToldFor_;
    bool saveRetryWaiting_ = false;
    std::optional<int64_t> savedGpsTelemetryRevision_;
    // The asset ids of the GPS telemetry the project's file holds (as opened or last written).
    std::optional<std::set<std::string>> savedGpsTelemetryIds_;
};

}  // namespace orvelle
