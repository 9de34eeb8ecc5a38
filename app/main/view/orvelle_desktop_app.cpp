#include "main/view/orvelle_desktop_app.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "account/model/account_panel_state.h"
#include "account/model/billing_state.h"
#include "account/view/account_panel.h"
#include "account/view/desktop_browser.h"
#include "ai/model/ai_audio_state.h"
#include "ai/model/ai_text_state.h"
#include "ai/view/ai_audio_panel.h"
#include "ai/view/re_zazeze_collection.h"
#include "main/view/saved_design_hooks.h"
#include "main/view/studio_undo_keys.h"
#include "audio/model/media_stream_probe.h"
#include "audio/model/mpv_audio_clip_player.h"
#include "audio/model/timeline_audio_players.h"
#include "audio/model/waveform_cache.h"
#include "analytics/model/desktop_analytics.h"
#include "audio/model/recording_controller.h"
#include "audio_panels/view/audio_right_panel.h"
#include "audio_panels/view/record_right_panel.h"
#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/ffmpeg_search.h"
#include "editors/model/overlay_preview_drop_hover.h"
#include "editors/view/insta360_reframe_panel.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/overlay_settings_right_panel.h"
#include "editors/view/text_panel.h"
#include "editors/view/transition_editor.h"
#include "editors/view/transitions_panel.h"
#include "export/model/native_base_video_renderer.h"
#include "export/model/overlay_export_controller.h"
#include "export/view/export_right_panel.h"
#include "export/paint/single_source_export_path.h"
#include "export/paint/timeline_composite_export.h"
#include "main/model/ai_text_http_service.h"
#include "main/model/shared_model_rows.h"
#include "main/model/web_service_ai_audio_http.h"
#include "main/model/web_service_billing_http.h"
#include "main/model/web_service_map_tile_http.h"
#include "main/model/web_service_update_http.h"
#include "main/model/api_base_url.h"
#include "map/paint/map_overlay_painters.h"
#include "preview/model/preview_decode_preferences.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "shell/view/snackbar_host.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/paint/timeline_filmstrip_service.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "updates/model/update_state.h"
#include "updates/view/update_card.h"
#include "util/model/subprocess_registry.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle {

OrvelleDesktopApp::OrvelleDesktopApp(StudioServices services, DesktopAnalytics& analytics, AppMenuState& menu,
                                     Options options, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      analytics_(analytics),
      messenger_(options.messenger),
      makeAudioRecorder_(std::move(options.makeAudioRecorder)),
      recordingClock_(std::move(options.recordingClock)),
      billingHttp_(std::make_unique<WebServiceBillingHttp>(services_.httpClients)),
      aiAudioHttp_(std::make_unique<WebServiceAiAudioHttp>(services_.httpClients)),
      updateHttp_(std::make_unique<WebServiceUpdateHttp>(services_.httpClients)),
      poster_(std::make_unique<channels::UiThreadPoster>(this)),
      textures_(std::make_unique<channels::TextureRegistrar>(*poster_)) {
    setObjectName(QStringLiteral("orvelleDesktopApp"));
    theme::useStudioPaletteEverywhere();
    setPalette(theme::studioPalette());
    setAutoFillBackground(true);
    setStyleSheet(theme::studioStyleSheet());
    // A plain widget draws its style sheet's background only when asked to; without it the studio's
    // page colour never reached the screen and every see-through child (the icon rail, the gaps
    // between panes) showed the window's default light grey.
    setAttribute(Qt::WA_StyledBackground, true);

    models_.provide(SharedModel::desktopAnalytics, &analytics_);
    models_.provide(SharedModel::appMenuState, &menu);
    registerModels();
    // The sign-in comes third, after analytics and the studio state, so its stored session is
    // looked at from the start (no request is made).
    models_.find<StudioState>();
    models_.find<BillingState>();
    // The update check starts with the studio, so the gates are known before the first export.
    models_.find<UpdateState>();
    // Made before the screens, which receive it from here.
    telemetryHelpActions_ = new TelemetryHelpActionsSlot(this);
    dropHover_ = new OverlayPreviewDropHover(this);
    addPanelFactories(options.screens);

    StudioShellServices shellServices;
    // The first build of the shell reads the studio state, so it exists from the first frame.
    shellServices.studio = models_.find<StudioState>();
    shellServices.menu = &menu;
    shellServices.subprocesses = &services_.subprocesses;
    shellServices.windowManager = options.windowManager;
    shellServices.afterThisFrame = options.afterThisFrame;
    shellServices.existingProjectLibrary = [this] { return models_.findExisting<ProjectLibraryState>(); };
    // Only an existing controller can have an export running.
    shellServices.cancelExport = [this] {
        auto* controller = models_.findExisting<OverlayExportController>();
        return controller ? controller->requestCancelForShutdown() : QtFuture::makeReadyFuture();
    };
    if (options.buildWorkspace) {
        waveforms_ = std::make_unique<WaveformCache>(services_.subprocesses,
                                                     std::make_shared<FfmpegResolver>(services_.programFolder));
        audioPreview_ = std::make_unique<TimelineAudioPlayers>(
            TimelineAudioPlayers::Services{.makePlayer = mpvAudioClipPlayerFactory()});
    }
    if (options.buildWorkspace && !options.screens.workspace) {
        options.screens.workspace = workspaceFactory(options);
    }
    if (options.buildWorkspace && !options.screens.timeline) {
        // The shell makes its snack bar after its screens: the panel asks for it at each notice.
        filmstrips_ = std::make_unique<TimelineFilmstripService>(services_.subprocesses, services_.cacheMaintenance,
                                                                 options.messenger, services_.programFolder);
        options.screens.timeline = [this, messenger = options.messenger](QWidget* parent) -> QWidget* {
            auto* panel = new TimelinePanel(
                *models_.find<ProjectState>(), models_.find<StudioState>(),
                [this] { return shell_ ? shell_->snackbar() : nullptr; }, parent);
            panel->setFilmstripCache(&filmstrips_->cache());
            // A dragged AI track is fetched through the AI audio state before it is placed.
            panel->state().setAiAudioDownloader(models_.find<AiAudioState>());
            panel->setWaveformPeaksSource(waveforms_.get());
            panel->setMediaStreamProbe(
                std::make_shared<MediaStreamProbe>(std::make_shared<FfmpegResolver>(services_.programFolder)));
            panel->setHoverPreview(TimelineHoverPreviewSetup{.messenger = messenger,
                                                             .makePlayer = mpvPlayerFactory(*textures_),
                                                             .hwdec = resolvePreviewDecodeDecision().useHardwareDecode
                                                                          ? QStringLiteral("vaapi")
                                                                          : QStringLiteral("no"),
                                                             .textures = textures_.get()});
            return panel;
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new StudioShell(std::move(shellServices), std::move(options.screens), this);
    layout->addWidget(shell_);
    // Undo and redo reach the project from wherever the focus is in the window.
    new StudioUndoKeys(this, [this] { return models_.findExisting<ProjectState>(); });
    if (workspace_) {
        // Closing the window saves an edit made in the last moments first.
        shell_->setBeforeCloseHook([workspace = QPointer<VideoWorkspace>(workspace_)] {
            return workspace ? workspace->state().flushPendingAutosave() : QtFuture::makeReadyFuture();
        });
        shell_->setUnsavedProjectCheck([workspace = QPointer<VideoWorkspace>(workspace_)] {
            return workspace ? workspace->state().currentSaveFailure() : std::nullopt;
        });
    }

    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &OrvelleDesktopApp::onApplicationStateChanged);
    }
}

OrvelleDesktopApp::~OrvelleDesktopApp() {
    endSession("app_disposed");
    // The shell goes first: it reads the models while it exists.
    delete shell_;
    shell_ = nullptr;
    models_.disposeAll();
    // Frames still queued for the players' textures are dropped.
    poster_->clear();
}

ScreenFactory OrvelleDesktopApp::workspaceFactory(const Options& options) {
    VideoWorkspaceServices services;
    services.crashReporting = &services_.crashReporting;
    services.windowManager = options.windowManager;
    services.telemetryHelpActions = telemetryHelpActions_;
    services.messenger = options.messenger;
    services.makePlayer = mpvPlayerFactory(*textures_);
    services.probeRunner.registry = &services_.subprocesses;
    services.probeRunner.programFolder = services_.programFolder;
    services.afterThisFrame = options.afterThisFrame;
    if (UpdateState* updates = models_.find<UpdateState>()) {
        services.updates = updates;
        services.runningVersion = updates->currentVersion();
    }
    services.overlayDropHover = dropHover_;
    services.audioPreview = audioPreview_.get();
    BillingState* billing = models_.find<BillingState>();
    services.account = billing;
    services.webPages = billing;
    return [this, services, billing](QWidget* parent) {
        workspace_ = new VideoWorkspace(
            services, *textures_, [this] { return shell_ ? shell_->snackbar() : nullptr; }, parent);
        if (billing) {
            // The avatar's outline or filled look and its tooltip follow the sign-in.
            connect(billing, &BillingState::changed, workspace_->headerCard(), &WorkspaceHeaderCard::rebuild);
        }
        workspace_->setModels({models_.find<StudioState>(), models_.find<TelemetryState>(),
                               models_.find<ProjectState>(), models_.find<ProjectLibraryState>(),
                               models_.find<AppMenuState>(), models_.find<DesktopAnalytics>(),
                               models_.find<RecordingController>()});
        return workspace_;
    };
}

void OrvelleDesktopApp::addPanelFactories(StudioScreens& screens) {
    const auto cardModels = [this] {
        return OverlayCardModels{models_.find<StudioState>(), models_.find<TelemetryState>(),
                                 models_.find<ProjectState>()};
    };
    screens.leftPanes.try_emplace("gauges", [this, cardModels](QWidget* parent) -> QWidget* {
        return new OverlayPanel(cardModels(), telemetryHelpActions_, dropHover_, parent);
    });
    screens.leftPanes.try_emplace("aiAudio", [this](QWidget* parent) -> QWidget* {
        return new AiAudioPanel(
            *models_.find<StudioState>(), *models_.find<AiAudioState>(), models_.find<ProjectState>(),
            [this] { return shell_ ? shell_->snackbar() : nullptr; },
            AiAudioPanelContext{models_.find<DesktopAnalytics>(), {}}, parent);
    });
    screens.leftPanes.try_emplace("text", [this](QWidget* parent) -> QWidget* {
        auto* panel = new TextPanel(
            *models_.find<StudioState>(), *models_.find<AiTextState>(), models_.find<ProjectState>(),
            [this] { return shell_ ? shell_->snackbar() : nullptr; }, parent);
        // The deletion of a saved AI text asks the project library which saved projects use it
        // and the open project's timeline whether it does.
        panel->collection()->setHooks(savedDesignHooks(
            *models_.find<ProjectLibraryState>(), [this] { return models_.find<ProjectState>(); },
            [this](const QString& text) {
                if (SnackbarHost* host = shell_ ? shell_->snackbar() : nullptr) {
                    host->showSnackbar(text);
                }
            }));
        return panel;
    });
    screens.leftPanes.try_emplace("transitions", [this](QWidget* parent) -> QWidget* {
        return new TransitionsPanel(*models_.find<StudioState>(), parent);
    });
    // Built ahead, these show at once even the first time: the gauges and transitions panes have
    // no opening of their own, and the text pane starts each opening in place (built at the click,
    // it took several frames to show).
    screens.builtAheadLeftPanes = {"gauges", "transitions", "text"};
    screens.rightPanels.try_emplace("transition", [this](QWidget* parent) -> QWidget* {
        return new TransitionSettingsRightPanel(*models_.find<StudioState>(), *models_.find<ProjectState>(), parent);
    });
    screens.rightPanels.try_emplace("insta360", [this](QWidget* parent) -> QWidget* {
        return new Insta360ReframePanel(
            *models_.find<StudioState>(), *models_.find<ProjectState>(),
            [this] { return shell_ ? shell_->snackbar() : nullptr; }, parent);
    });
    screens.rightPanels.try_emplace("overlay", [cardModels](QWidget* parent) -> QWidget* {
        return new OverlaySettingsRightPanel(cardModels(), parent);
    });
    // The first gauge dropped opens it: built beforehand, the drop only shows it.
    screens.builtAheadRightPanels.insert("overlay");
    screens.rightPanels.try_emplace("record", [this](QWidget* parent) -> QWidget* {
        return new RecordRightPanel(
            *models_.find<StudioState>(), *models_.find<RecordingController>(), *models_.find<ProjectState>(),
            [this] { return shell_ ? shell_->snackbar() : nullptr; }, parent);
    });
    screens.rightPanels.try_emplace("audio", [this](QWidget* parent) -> QWidget* {
        return new AudioRightPanel(*models_.find<StudioState>(), *models_.find<ProjectState>(), parent);
    });
    // The update card joins the panel once the update service exists; its place stays empty now.
    screens.rightPanels.try_emplace("account", [this](QWidget* parent) -> QWidget* {
        AccountPanelModels models;
        models.studio = models_.find<StudioState>();
        models.billing = models_.find<BillingState>();
        models.crashReporting = &services_.crashReporting;
        models.analytics = models_.find<DesktopAnalytics>();
        const QString programFolder =
            services_.programFolder.isEmpty() ? defaultProgramFolder() : services_.programFolder;
        models.dataFolder = programFolder + QStringLiteral("/data");
        auto* panel = new AccountPanel(std::move(models), parent);
        if (UpdateState* updates = models_.find<UpdateState>()) {
            panel->setUpdateCard(new UpdateCard(*updates, &AccountPanelState::formatDate, desktopBrowser()));
        }
        return panel;
    });
    screens.rightPanels.try_emplace("export", [this](QWidget* parent) -> QWidget* {
        ExportPanelModels models;
        models.studio = models_.find<StudioState>();
        models.project = models_.find<ProjectState>();
        models.telemetry = models_.find<TelemetryState>();
        models.controller = models_.find<OverlayExportController>();
        models.updates = models_.find<UpdateState>();
        models.snackbar = [this] { return shell_ ? shell_->snackbar() : nullptr; };
        return new ExportRightPanel(std::move(models), parent);
    });
    // The export panel updates itself in place at each opening: built at the click it took longer
    // than a frame on a large project.
    screens.builtAheadRightPanels.insert("export");
}

void OrvelleDesktopApp::registerModels() {
    models_.setCreator(SharedModel::studioState, [](SharedModelRegistry& models) {
        return std::make_unique<StudioState>(*models.find<DesktopAnalytics>());
    });
    // The hand-off writes the workspace's pending autosave and stops the child processes before
    // the application ends for the installer.
    models_.setCreator(
        SharedModel::updateState,
        [this](SharedModelRegistry& models) {
            UpdateStateOptions options;
            options.analytics = models.find<DesktopAnalytics>();
            options.crashReporting = &services_.crashReporting;
            options.apiBaseUrl = defaultApiBaseUrl;
            options.handoff.flushAutosave = [this] {
                return workspace_ ? workspace_->state().flushPendingAutosave() : QtFuture::makeReadyFuture();
            };
            options.handoff.shutdownChildren = [this] { return shutdownSubprocesses(services_.subprocesses); };
            options.openUrl = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
            auto updates = std::make_unique<UpdateState>(*updateHttp_, std::move(options));
            (void)updates->start();
            return updates;
        },
        [](QObject& model) { static_cast<UpdateState&>(model).dispose(); });
    // The sign-in is also the map tiles' session while it exists, so tile requests carry its
    // token and a refused one renews through the same single renewal as every other request.
    models_.setCreator(
        SharedModel::billingState,
        [this](SharedModelRegistry& models) {
            BillingStateOptions options;
            options.openUrl = desktopBrowser();
            auto billing =
                std::make_unique<BillingState>(*models.find<DesktopAnalytics>(), *billingHttp_, std::move(options));
            if (services_.mapTileSession) {
                services_.mapTileSession->attach(billing.get());
            }
            return billing;
        },
        [this](QObject& model) {
            auto& billing = static_cast<BillingState&>(model);
            if (services_.mapTileSession && services_.mapTileSession->attached() == &billing) {
                services_.mapTileSession->attach(nullptr);
            }
            billing.dispose();
        });
    // After the sign-in, whose token, base address and renewal every AI text request uses.
    models_.setCreator(
        SharedModel::aiTextState,
        [this](SharedModelRegistry& models) {
            BillingState* billing = models.find<BillingState>();
            AiTextServiceAccess access;
            access.baseUrl = [billing] { return billing->apiBaseUrl(); };
            access.accessToken = [billing] { return billing->accessToken(); };
            access.onUnauthorized = [billing] { return billing->handleUnauthorized(); };
            return std::make_unique<AiTextState>(
                std::make_unique<AiTextHttpService>(services_.httpClients, std::move(access)), billing,
                models.find<DesktopAnalytics>());
        },
        [](QObject& model) { static_cast<AiTextState&>(model).dispose(); });
    // Built on the sign-in: its base address, token and renewal serve every AI music request.
    models_.setCreator(
        SharedModel::aiAudioState,
        [this](SharedModelRegistry& models) -> std::unique_ptr<QObject> {
            BillingState* billing = models.find<BillingState>();
            if (!billing) {
                return nullptr;
            }
            AiAudioService::Access access{[billing] { return billing->apiBaseUrl(); },
                                          [billing] { return billing->accessToken(); },
                                          [billing] { return billing->handleUnauthorized(); }};
            return std::make_unique<AiAudioState>(*billing, *aiAudioHttp_, std::move(access),
                                                  AiAudioState::defaultLibraryFolder());
        },
        [](QObject& model) { static_cast<AiAudioState&>(model).dispose(); });
    models_.setCreator(
        SharedModel::telemetryState,
        [this](SharedModelRegistry& models) {
            return std::make_unique<TelemetryState>(*models.find<DesktopAnalytics>(), services_.crashReporting,
                                                    services_.subprocesses, services_.cacheMaintenance,
                                                    services_.programFolder);
        },
        [](QObject& model) { static_cast<TelemetryState&>(model).dispose(); });
    models_.setCreator(SharedModel::projectState, [](SharedModelRegistry& models) {
        auto* analytics = models.find<DesktopAnalytics>();
        auto* telemetry = models.find<TelemetryState>();
        return std::make_unique<ProjectState>(analytics, telemetry);
    });
    models_.setCreator(
        SharedModel::projectLibraryState,
        [this](SharedModelRegistry&) {
            return std::make_unique<ProjectLibraryState>(services_.crashReporting, services_.mapCache);
        },
        [](QObject& model) { static_cast<ProjectLibraryState&>(model).dispose(); });
    // Made when the export panel first reads it; its encoder probe starts then.
    models_.setCreator(SharedModel::overlayExportController, [this](SharedModelRegistry& models) {
        auto controller =
            std::make_unique<OverlayExportController>(*models.find<DesktopAnalytics>(), services_.crashReporting,
                                                      services_.subprocesses, services_.programFolder);
        // Dual-lens and raw GoPro MAX clips are pre-rendered by the native host; without its
        // channel (the studio alone, in tests) such a clip fails before any encode.
        RenderNativeBaseVideo renderNativeBaseVideo;
        if (messenger_) {
            renderNativeBaseVideo = nativeBaseVideoRenderer(*messenger_);
        }
        CompositeOverlayServices overlays;
        overlays.basemaps = services_.basemaps;
        overlays.mapPainters = &mapOverlayPainters();
        ExportPaths paths;
        paths.singleSource = singleSourceExportPath(*controller, overlays, renderNativeBaseVideo);
        TimelineCompositeExportServices timelineServices;
        timelineServices.renderNativeBaseVideo = renderNativeBaseVideo;
        timelineServices.overlays = overlays;
        paths.timelineComposite = timelineCompositeExportPath(*controller, std::move(timelineServices));
        controller->setExportPaths(std::move(paths));
        return controller;
    });
    // Made with the workspace, which follows its phase; the sound system is opened only when a
    // take, a device listing or the input monitor first needs it.
    models_.setCreator(
        SharedModel::recordingController,
        [this](SharedModelRegistry& models) {
            RecordingControllerServices services;
            services.crashReporting = &services_.crashReporting;
            services.ffmpeg = std::make_shared<FfmpegResolver>(services_.programFolder);
            services.clock = recordingClock_;
            if (makeAudioRecorder_) {
                services.recorder = makeAudioRecorder_();
            }
            return std::make_unique<RecordingController>(models.find<DesktopAnalytics>(), std::move(services));
        },
        [](QObject& model) { static_cast<RecordingController&>(model).dispose(); });
}

// The window's first activation at start is no return: only a change back to active after the
// application was inactive, hidden or suspended counts as resumed.
void OrvelleDesktopApp::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        wasInactive_ = true;
        return;
    }
    if (wasInactive_ && !sessionEnded_) {
        wasInactive_ = false;
        analytics_.track("app_resumed");
    }
}

void OrvelleDesktopApp::endSession(const char* reason) {
    if (sessionEnded_) {
        return;
    }
    sessionEnded_ = true;
    if (auto* application = QCoreApplication::instance()) {
        disconnect(application, nullptr, this, nullptr);
    }
    analytics_.endSession(reason);
}

void OrvelleDesktopApp::detach() {
    if (sessionEnded_) {
        return;
    }
    endSession("app_detached");
    shutdownSubprocesses(services_.subprocesses);
}

}  // namespace orvelle
