#include "main/view/application_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtDebug>

#include <cstdio>
#include <variant>

#include "analytics/model/desktop_analytics.h"
#include "audio/model/tone_audio_recorder.h"
#include "canvas/paint/font_registry.h"
#include "core/app_data_folders.h"
#include "core/timer_delay.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/diagnostic_harness_options.h"
#include "main/model/http_client_factory.h"
#include "main/model/playback_engine.h"
#include "main/model/window_presentation.h"
#include "main/model/harness_host.h"
#include "main/model/native_export_smoke_script.h"
#include "main/model/native_preview_smoke_script.h"
#include "main/view/composition_smoke_screen.h"
#include "main/view/native_preview_smoke_screen.h"
#include "main/view/orvelle_desktop_app.h"
#include "main/view/map_tile_chain.h"
#include "main/view/qt_screen_facts.h"
#include "main/model/shared_model_rows.h"
#include "map/model/map_cache_registry.h"
#include "shell/model/desktop_menu_bridge.h"
#include "state/model/app_menu_state.h"
#include "updates/model/update_menu_command.h"
#include "updates/model/update_state.h"
#include "util/model/after_this_frame.h"
#include "util/model/cache_maintenance.h"
#include "util/model/future_outcome.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// Runs `next` once `future` has ended in any way: at once when it already has, so that the
// steps of a start whose waits are all complete run inside the start itself.
template <typename T>
void afterFuture(QFuture<T> future, QObject* context, std::function<void()> next) {
    if (future.isFinished()) {
        next();
        return;
    }
    whenFutureEnds<T>(std::move(future), context, [next = std::move(next)](QFuture<T>) { next(); });
}

}  // namespace

ApplicationInstance::ApplicationInstance(const channels::AppLaunch& launch) : launch_(launch) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Every painter, preview and export alike, draws with the bundled typefaces; none is fetched.
    const auto fonts = loadBundledFonts(bundledFontsFolder());
    if (!fonts.failedFiles.isEmpty()) {
        qWarning() << "bundled fonts that did not load:" << fonts.failedFiles;
    }
    if (launch_.hostWidget) {
        root_ = new QWidget(launch_.hostWidget);
        root_->setObjectName(QStringLiteral("orvelleRoot"));
        auto* layout = launch_.hostWidget->layout();
        if (!layout) {
            layout = new QVBoxLayout(launch_.hostWidget);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(root_);
        auto* rootLayout = new QVBoxLayout(root_);
        rootLayout->setContentsMargins(0, 0, 0, 0);
        rootLayout->setSpacing(0);
    }
    httpClients_ = std::make_unique<HttpClientFactory>(rootCertificateAsset(launch_.dataFolder));
    CrashReportingOptions reporting;
    reporting.messenger = launch_.messenger;
    // "Active" is the toolkit's resumed state: the window is in front and takes input.
    reporting.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    reporting.observeLifecycle = [](std::function<void(bool)> onChange) -> std::function<void()> {
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!application) {
            return {};
        }
        const QMetaObject::Connection connection = QObject::connect(
            application, &QGuiApplication::applicationStateChanged,
            [onChange = std::move(onChange)](Qt::ApplicationState state) { onChange(state == Qt::ApplicationActive); });
        return [connection] { QObject::disconnect(connection); };
    };
    crashReporting_ = std::make_unique<CrashReporting>(std::move(reporting));
    subprocesses_ = std::make_unique<SubprocessRegistry>(*crashReporting_);
    cacheMaintenance_ = std::make_unique<CacheMaintenance>();
    const QString mapCacheFolder = appDataSubdirectory(QStringLiteral("map_cache"));
    mapCache_ = std::make_unique<MapCacheRegistry>(mapCacheFolder, cacheMaintenance_.get());
    mapTiles_ = std::make_unique<MapTileChain>(*httpClients_, *cacheMaintenance_, *mapCache_, mapCacheFolder);

    afterFuture(crashReporting_->initialize(), &context_, [this] { startAfterCrashReporting(); });
}

ApplicationInstance::~ApplicationInstance() {
    detach();
    // The root object reads the models and services below; it goes first.
    delete desktopApp_.data();
}

OrvelleDesktopApp* ApplicationInstance::desktopApp() const {
    return desktopApp_.data();
}

void ApplicationInstance::startAfterCrashReporting() {
    // A host that detached while crash reporting started has taken its window channels away.
    if (detached_) {
        return;
    }
    cacheMaintenance_->start();
    initializePlaybackEngine();
    windowManagerReady_ = launch_.windowManager != nullptr;

    const LaunchMode mode = chooseLaunchMode(launch_.arguments);
    // The harness screens replace the studio; their windows take their fixed sizes.
    if (const auto* exportHarness = std::get_if<NativeExportSmokeOptions>(&mode)) {
        startNativeExportHarness(*exportHarness);
        finishStart(nativeExportHarnessWindowOptions());
    } else if (const auto* composition = std::get_if<CompositionSmokeOptions>(&mode)) {
        startCompositionHarness(*composition);
        finishStart(compositionHarnessWindowOptions());
    } else if (const auto* previewHarness = std::get_if<NativePreviewSmokeOptions>(&mode)) {
        startNativePreviewHarness(*previewHarness);
        finishStart(nativePreviewHarnessWindowOptions());
    } else {
        startStudio();
    }
}

void ApplicationInstance::startStudio() {
    analytics_ = std::make_unique<DesktopAnalytics>(*httpClients_);
    // A failed analytics start (an unreadable state file) leaves analytics off and the studio
    // starting.
    afterFuture(analytics_->initialize(), &context_, [this] { startStudioAfterAnalytics(); });
}

void ApplicationInstance::startStudioAfterAnalytics() {
    if (detached_) {
        return;
    }
    menu_ = std::make_unique<AppMenuState>();
    if (launch_.messenger) {
        // The update model is the root object's; before it exists the command is answered at once.
        menuBridge_ = std::make_unique<DesktopMenuBridge>(*launch_.messenger, *menu_, [this]() -> QFuture<void> {
            UpdateState* updates = desktopApp_ ? desktopApp_->models().find<UpdateState>() : nullptr;
            if (!updates || !menuBridge_) {
                return QtFuture::makeReadyFuture();
            }
            // The bridge goes away at detach, possibly while a check runs.
            return handleCheckForUpdates(*updates, [bridge = QPointer<DesktopMenuBridge>(menuBridge_.get())](
                                                       const QString& title, const QString& message) {
                return bridge ? bridge->showNativeDialog(message, title) : QtFuture::makeReadyFuture();
            });
        });
        menuBridge_->install();
    }
    QtScreenFacts screens;
    const LaunchWindowOptions options = launchWindowOptions(screens);
    if (root_) {
        OrvelleDesktopApp::Options appOptions;
        appOptions.windowManager = launch_.windowManager;
        appOptions.buildWorkspace = true;
        appOptions.messenger = launch_.messenger;
        // A machine without a microphone can still record voice-overs from a generated tone.
        if (ToneAudioRecorder::chosenByEnvironment()) {
            appOptions.makeAudioRecorder = [] { return std::make_unique<ToneAudioRecorder>(); };
        }
        desktopApp_ = new OrvelleDesktopApp(
            StudioServices{*httpClients_, *crashReporting_, *subprocesses_, *cacheMaintenance_, *mapCache_, QString(),
                           &mapTiles_->provider(), &mapTiles_->session()},
            *analytics_, *menu_, std::move(appOptions), root_);
        root_->layout()->addWidget(desktopApp_);
        // The export controller starts its encoder probe when it is made; made now, that probe runs
        // in the background from start-up, so the first export finds the encoders known rather than
        // waiting for their preflights.
        desktopApp_->models().lookup(SharedModel::overlayExportController);
        afterThisFrameTimer()(desktopApp_, [crash = crashReporting_.get()] { crash->onFirstFrame(); });
    }
    finishStart(options);
}

void ApplicationInstance::startCompositionHarness(const CompositionSmokeOptions& options) {
    if (!root_ || !launch_.messenger) {
        return;
    }
    makeHarnessTextures();
    compositionHarness_ = new CompositionSmokeScreen(options, *launch_.messenger, *harnessTextures_, root_);
    root_->layout()->addWidget(compositionHarness_);
}

void ApplicationInstance::makeHarnessTextures() {
    harnessPoster_ = std::make_unique<channels::UiThreadPoster>(&context_);
    harnessTextures_ = std::make_unique<channels::TextureRegistrar>(*harnessPoster_);
}

HarnessHost ApplicationInstance::harnessHost(std::function<bool()> mounted) {
    HarnessHost host;
    host.delay = [this](int delayMs) { return timerDelay(&context_, delayMs); };
    host.clockUs = [clock = std::make_shared<QElapsedTimer>()]() -> int64_t {
        if (!clock->isValid()) {
            clock->start();
        }
        return clock->nsecsElapsed() / 1000;
    };
    host.print = [](const QString& line) {
        const QByteArray text = line.toUtf8() + '\n';
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fflush(stdout);
    };
    host.log = [](const QString& line) { qDebug().noquote() << line; };
    host.mounted = std::move(mounted);
    // The run ends through the window, never by leaving the process from here, so the session
    // record closes as after any run.
    host.endProcess = [this](int exitCode) {
        harnessExitCode_ = exitCode;
        if (launch_.windowManager && !detached_) {
            launch_.windowManager->setExitCode(exitCode);
            launch_.windowManager->destroy();
        }
    };
    return host;
}

void ApplicationInstance::startNativePreviewHarness(const NativePreviewSmokeOptions& options) {
    if (!root_ || !launch_.messenger) {
        return;
    }
    makeHarnessTextures();
    nativePreviewScript_ = std::make_unique<NativePreviewSmokeScript>(
        options, *launch_.messenger, harnessHost([this] { return !nativePreviewHarness_.isNull(); }));
    nativePreviewHarness_ = new NativePreviewSmokeScreen(*nativePreviewScript_, *harnessTextures_, root_);
    root_->layout()->addWidget(nativePreviewHarness_);
    nativePreviewScript_->run();
}

void ApplicationInstance::startNativeExportHarness(const NativeExportSmokeOptions& options) {
    if (!root_ || !launch_.messenger) {
        return;
    }
    nativeExportScript_ = std::make_unique<NativeExportSmokeScript>(
        options, *launch_.messenger, harnessHost([this] { return !nativeExportHarness_.isNull(); }));
    nativeExportHarness_ = new NativeExportSmokeScreen(nativeExportScript_->status(), root_);
    root_->layout()->addWidget(nativeExportHarness_);
    QObject::connect(nativeExportScript_.get(), &NativeExportSmokeScript::changed, nativeExportHarness_,
                     [this] { nativeExportHarness_->setStatus(nativeExportScript_->status()); });
    nativeExportScript_->run();
}

void ApplicationInstance::finishStart(const LaunchWindowOptions& options) {
    if (detached_) {
        return;
    }
    if (launch_.windowManager) {
        presentWindow(*launch_.windowManager, options);
    }
    started_ = true;
}

channels::TextureRegistrar* ApplicationInstance::textures() {
    if (harnessTextures_) {
        return harnessTextures_.get();
    }
    return desktopApp_ ? &desktopApp_->textures() : nullptr;
}

void ApplicationInstance::detach() {
    if (detached_) {
        return;
    }
    detached_ = true;
    if (desktopApp_) {
        desktopApp_->detach();
    }
    // Reporting ends with the session: its monitor, its error hooks and its use of the channels.
    if (crashReporting_) {
        crashReporting_->dispose();
    }
    // The channels go away after detach; the handler must not outlive them. The harness disposes
    // its session and takes its handler back while they still stand.
    menuBridge_.reset();
    // A harness run ended from outside (SIGTERM, SIGINT, the window closed) must not read as a pass.
    if (nativeExportScript_ && launch_.windowManager) {
        harnessExitCode_ = nativeExportScript_->interrupt();
        launch_.windowManager->setExitCode(*harnessExitCode_);
    }
    delete compositionHarness_.data();
    delete nativePreviewHarness_.data();
    delete nativeExportHarness_.data();
    nativePreviewScript_.reset();
    nativeExportScript_.reset();
}

}  // namespace orvelle

std::unique_ptr<orvelle::channels::AppInstance> orvelleStartApplication(const orvelle::channels::AppLaunch& launch) {
    return std::make_unique<orvelle::ApplicationInstance>(launch);
}
