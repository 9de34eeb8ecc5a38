#include "main/view/orvelle_desktop_app.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "analytics/model/desktop_analytics.h"
#include "export/model/overlay_export_controller.h"
#include "export/paint/single_source_export_path.h"
#include "export/paint/timeline_composite_export.h"
#include "main/model/shared_model_rows.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "theme/paint/studio_theme.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

OrvelleDesktopApp::OrvelleDesktopApp(StudioServices services, DesktopAnalytics& analytics, AppMenuState& menu,
                                     Options options, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), analytics_(analytics) {
    setObjectName(QStringLiteral("orvelleDesktopApp"));
    setPalette(theme::studioPalette());
    setAutoFillBackground(true);
    setStyleSheet(theme::studioStyleSheet());

    models_.provide(SharedModel::desktopAnalytics, &analytics_);
    models_.provide(SharedModel::appMenuState, &menu);
    registerModels();
    // Made before the screens, which receive it from here.
    telemetryHelpActions_ = new TelemetryHelpActionsSlot(this);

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new StudioShell(std::move(shellServices), std::move(options.screens), this);
    layout->addWidget(shell_);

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
}

// Rows without a creator (account, AI, updates, recording) stay empty until their models are
// built.
void OrvelleDesktopApp::registerModels() {
    models_.setCreator(SharedModel::studioState, [](SharedModelRegistry& models) {
        return std::make_unique<StudioState>(*models.find<DesktopAnalytics>());
    });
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
        ExportPaths paths;
        paths.singleSource = singleSourceExportPath(*controller);
        paths.timelineComposite = timelineCompositeExportPath(*controller);
        controller->setExportPaths(std::move(paths));
        return controller;
    });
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
