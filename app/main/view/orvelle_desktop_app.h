#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "audio/model/audio_recorder.h"
#include "audio/model/recording_clock.h"
#include "main/model/shared_model_registry.h"
#include "main/model/studio_services.h"
#include "shell/view/studio_shell.h"
#include "telemetry/model/telemetry_help_actions.h"

namespace orvelle {


namespace channels {
class ChannelMessenger;
class TextureRegistrar;
class UiThreadPoster;
}  // namespace channels

class AppMenuState;
class DesktopAnalytics;
class OverlayPreviewDropHover;
class TimelineAudioPlayers;
class TimelineFilmstripService;
class VideoWorkspace;
class WebServiceAiAudioHttp;
class WebServiceBillingHttp;
class WebServiceUpdateHttp;
class WaveformCache;

// The studio's root screen: the dark theme and the shared models, handed down by type (see
// SharedModelRegistry), around the studio shell. The entry's models (analytics, menu) are
// provided and never disposed here; the others are created on first lookup and disposed with
// this object. It owns the one telemetry help actions slot, which the workspace fills and the
// overlay panel reads. It reports the application's lifecycle: becoming active again is "app_resumed",
// detach() ends the session ("app_detached") and shuts the child processes down. UI thread.
class OrvelleDesktopApp : public QWidget {
    Q_OBJECT

public:
    struct Options {
        channels::WindowManager* windowManager = nullptr;
        AfterThisFrame afterThisFrame;  // empty: the real zero-delay timer
        StudioScreens screens;
        // Builds the video workspace and the timeline panel as the shell's workspace and timeline
        // screens (the real studio does; tests of the shell alone leave it off), with the native
        // previews on `messenger` when given.
        bool buildWorkspace = false;
        channels::ChannelMessenger* messenger = nullptr;
        // The voice-over recorder's sound card and time (empty: PortAudio and real timers).
        std::function<std::unique_ptr<AudioRecorder>()> makeAudioRecorder;
        RecordingClock recordingClock;
    };

    OrvelleDesktopApp(StudioServices services, DesktopAnalytics& analytics, AppMenuState& menu, Options options,
                      QWidget* parent = nullptr);
    ~OrvelleDesktopApp() override;

    SharedModelRegistry& models() { return models_; }
    StudioShell* shell() const { return shell_; }
    // The workspace screen, when built.
    VideoWorkspace* workspace() const { return workspace_; }
    // The timeline audio heard beside the workspace's player, when the workspace is built.
    TimelineAudioPlayers* audioPreview() const { return audioPreview_.get(); }
    // The one texture registrar of the studio's players.
    channels::TextureRegistrar& textures() { return *textures_; }
    // The slot the workspace publishes its telemetry actions in and the overlay panel reads.
    TelemetryHelpActionsSlot& telemetryHelpActions() { return *telemetryHelpActions_; }
    // Whether an overlay drag hovers over the picture: the workspace sets it, the library reads it.
    OverlayPreviewDropHover& overlayPreviewDropHover() { return *dropHover_; }

    // The application is being detached from the window: ends the analytics session and starts
    // shutting the child processes down. Once; the later disposal ends no second session.
    void detach();
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    void registerModels();
    ScreenFactory workspaceFactory(const Options& options);
    // The gauges, text and transitions panes and the overlay, transition, record, audio and export
    // panels, where the options give none.
    void addPanelFactories(StudioScreens& screens);
    void endSession(const char* reason);

    StudioServices services_;
    DesktopAnalytics& analytics_;
    // The native host's channels, when there is one (the native previews and the export's
    // pre-render of 360 clips).
    channels::ChannelMessenger* messenger_ = nullptr;
    std::function<std::unique_ptr<AudioRecorder>()> makeAudioRecorder_;
    RecordingClock recordingClock_;
    // The sign-in's web service; made before the models and outlives them.
    std::unique_ptr<WebServiceBillingHttp> billingHttp_;
    std::unique_ptr<WebServiceAiAudioHttp> aiAudioHttp_;
    std::unique_ptr<WebServiceUpdateHttp> updateHttp_;
    SharedModelRegistry models_;
    TelemetryHelpActionsSlot* telemetryHelpActions_ = nullptr;  // a child of this object
    OverlayPreviewDropHover* dropHover_ = nullptr;              // a child of this object
    std::unique_ptr<channels::UiThreadPoster> poster_;
    std::unique_ptr<channels::TextureRegistrar> textures_;
    // The timeline's filmstrip tiles, made with the timeline screen; outlives the shell.
    std::unique_ptr<TimelineFilmstripService> filmstrips_;
    // The audio boxes' waveforms and the timeline audio heard in the workspace, made with the
    // workspace; they outlive the shell.
    std::unique_ptr<WaveformCache> waveforms_;
    std::unique_ptr<TimelineAudioPlayers> audioPreview_;
    StudioShell* shell_ = nullptr;
    VideoWorkspace* workspace_ = nullptr;  // the shell's child
    bool sessionEnded_ = false;
    bool wasInactive_ = false;
};

}  // namespace orvelle
