#pragma once

#include <QWidget>

#include "main/model/shared_model_registry.h"
#include "main/model/studio_services.h"
#include "shell/view/studio_shell.h"
#include "telemetry/model/telemetry_help_actions.h"

namespace orvelle {

class AppMenuState;
class DesktopAnalytics;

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
    };

    OrvelleDesktopApp(StudioServices services, DesktopAnalytics& analytics, AppMenuState& menu, Options options,
                      QWidget* parent = nullptr);
    ~OrvelleDesktopApp() override;

    SharedModelRegistry& models() { return models_; }
    StudioShell* shell() const { return shell_; }
    // The slot the workspace publishes its telemetry actions in and the overlay panel reads.
    TelemetryHelpActionsSlot& telemetryHelpActions() { return *telemetryHelpActions_; }

    // The application is being detached from the window: ends the analytics session and starts
    // shutting the child processes down. Once; the later disposal ends no second session.
    void detach();
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    void registerModels();
    void endSession(const char* reason);

    StudioServices services_;
    DesktopAnalytics& analytics_;
    SharedModelRegistry models_;
    TelemetryHelpActionsSlot* telemetryHelpActions_ = nullptr;  // a child of this object
    StudioShell* shell_ = nullptr;
    bool sessionEnded_ = false;
    bool wasInactive_ = false;
};

}  // namespace orvelle
