#pragma once

#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/model/recording_controller.h"
#include "channels/window_manager.h"
#include "diagnostics/model/crash_reporting.h"
#include "native_preview/model/native_preview_records.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "preview/model/preview_decode_preferences.h"
#include "project/model/saved_project_info.h"
#include "util/model/after_this_frame.h"
#include "workspace/model/media_player.h"
#include "workspace/model/mpv_media_player.h"
#include "workspace/model/video_file_probe.h"

namespace orvelle::channels {
class ChannelMessenger;
}

namespace orvelle {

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
    // "Start a new project?": true for "New Project".
    virtual QFuture<bool> confirmNewProject() = 0;
    // The project library dialog: the project to open, or none.
    virtual QFuture<std::optional<SavedProjectInfo>> chooseSavedProject(ProjectLibraryState& library) = 0;
    // A snack bar: for `durationMs`, or until dismissed without one.
    virtual void showMessage(const QString& text, std::optional<int> durationMs) = 0;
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
};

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
    // The pending autosave, run now; ready when none is pending (the shell's before-close hook).
    QFuture<void> flushPendingAutosave();

    // --- menu commands ---------------------------------------------------------------------------
    void handleAppMenuAction();
    QFuture<void> showRenameProjectDialog();
    QFuture<void> openProjectFromLibrary();
    QFuture<void> startNewProject();
    QFuture<void> reopenLatestProjectIfEmpty();
    // Opens a saved project in place of the open one (media import and relinking extend it).
    QFuture<void> openSavedProject(const SavedProjectInfo& info, bool checkMissingMedia, bool showMessages);
    QFuture<void> loadSavedProject(const SavedProjectInfo& info, bool onlyIntoEmptyTimeline);
    bool timelineHasClips() const;
    void forgetTelemetryOfUnusedAssets(const std::vector<std::shared_ptr<const MediaAsset>>& assets);

    // --- shared-model listeners ------------------------------------------------------------------
    void handleStudioStateChanged();
    void onProjectStateChanged();
    void handleRecordingControllerChanged();
    void applyNativeCalibration(const NativeSphericalPreviewCalibration& calibration, bool force = false);

    // --- player ----------------------------------------------------------------------------------
    // Loads media into the player: arms the GPU crash guard before the first hardware decode and
    // starts a new decode check.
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
    void handleVideoParams(QSize size);
    QFuture<void> runDecodeBackendCheck();
    void queueAssetThumbnail(const std::string& assetId, const QString& path, double durationMs);
    QFuture<VideoProbeResult> probeVideoMetadata(const QString& path);

    // channels::WindowListener
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;

signals:
    // The screen should rebuild from the state.
    void changed();

private:
    struct PendingThumbnail {
        std::string assetId;
        double durationMs = 0.0;
        QString path;
    };

    QFuture<void> delay(int delayMs);
    void afterFrame(std::function<void()> task);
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

    std::optional<QSize> cappedOutputSize_;
    bool decodeDiagnosticsDone_ = false;
    bool gpuAttemptMarkerWritten_ = false;
    bool gpuAttemptMarkerCleared_ = false;
    std::vector<PendingThumbnail> pendingThumbnails_;
    bool thumbnailBusy_ = false;
    bool thumbnailTimerArmed_ = false;

    std::optional<std::string> selectedOverlayId_;
    bool isFullscreen_ = false;
    bool fileDragHovering_ = false;
    int autosaveGeneration_ = 0;
    bool autosavePending_ = false;
    // An edit arrived while an export ran; saved once the export ends.
    bool autosaveSkippedForExport_ = false;
    bool suppressAutosave_ = false;
    std::optional<int64_t> savedGpsTelemetryRevision_;
};

}  // namespace orvelle
