#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"

#include "channels/app_entry.h"
#include "main/model/launch_window_options.h"

class QWidget;

namespace orvelle {

class AppMenuState;
class CompositionSmokeScreen;
struct CompositionSmokeOptions;
struct HarnessHost;
class NativeExportSmokeScreen;
class NativeExportSmokeScript;
struct NativeExportSmokeOptions;
class NativePreviewSmokeScreen;
class NativePreviewSmokeScript;
struct NativePreviewSmokeOptions;
class CacheMaintenance;
class CrashReporting;
class DesktopAnalytics;
class DesktopMenuBridge;
class HttpClientFactory;
class MapCacheRegistry;
class MapTileChain;
class OrvelleDesktopApp;
class SubprocessRegistry;

// The application running inside the program's main window: the entry. It owns the
// process-wide services (web-service clients, crash reporting, the child-process registry,
// cache maintenance, the map cache registry and the map tile chain) and, in the studio, the analytics and menu
// models, and starts in this order: crash reporting (waited for), cache maintenance, the
// playback engine, the window manager, the mode; for the studio analytics (waited for), the
// menu bridge, the window options and the root object; then the window is presented.
//
// Throws PlaybackEngineError when the playback engine cannot be started, so the program ends
// instead of running without a window.
class ApplicationInstance final : public channels::AppInstance {
public:
    explicit ApplicationInstance(const channels::AppLaunch& launch);
    ~ApplicationInstance() override;

    void detach() override;
    channels::TextureRegistrar* textures() override;

    // The studio's root object once it exists.
    OrvelleDesktopApp* desktopApp() const;
    bool windowManagerReady() const { return windowManagerReady_; }
    bool started() const { return started_; }
    // The exit code a harness ended the run with; none while it runs or in the studio.
    std::optional<int> harnessExitCode() const { return harnessExitCode_; }

private:
    void startAfterCrashReporting();
    void startStudio();
    void startStudioAfterAnalytics();
    void finishStart(const LaunchWindowOptions& options);
    void startCompositionHarness(const CompositionSmokeOptions& options);
    void startNativePreviewHarness(const NativePreviewSmokeOptions& options);
    void startNativeExportHarness(const NativeExportSmokeOptions& options);
    HarnessHost harnessHost(std::function<bool()> mounted);
    void makeHarnessTextures();

    channels::AppLaunch launch_;
    QObject context_;          // continuations of the start die with the instance
    QWidget* root_ = nullptr;  // owned by the host widget
    std::unique_ptr<HttpClientFactory> httpClients_;
    std::unique_ptr<CrashReporting> crashReporting_;
    std::unique_ptr<SubprocessRegistry> subprocesses_;
    std::unique_ptr<CacheMaintenance> cacheMaintenance_;
    std::unique_ptr<MapCacheRegistry> mapCache_;
    std::unique_ptr<MapTileChain> mapTiles_;  // uses mapCache_, so declared after it
    // Studio mode only: the diagnostic harnesses leave the menu channel unanswered.
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<AppMenuState> menu_;
    std::unique_ptr<DesktopMenuBridge> menuBridge_;
    QPointer<OrvelleDesktopApp> desktopApp_;
    // A harness's own textures; the studio's are its root object's.
    std::unique_ptr<channels::UiThreadPoster> harnessPoster_;
    std::unique_ptr<channels::TextureRegistrar> harnessTextures_;
    QPointer<CompositionSmokeScreen> compositionHarness_;
    std::unique_ptr<NativePreviewSmokeScript> nativePreviewScript_;
    QPointer<NativePreviewSmokeScreen> nativePreviewHarness_;
    std::unique_ptr<NativeExportSmokeScript> nativeExportScript_;
    QPointer<NativeExportSmokeScreen> nativeExportHarness_;
    std::optional<int> harnessExitCode_;
    bool windowManagerReady_ = false;
    bool started_ = false;
    bool detached_ = false;
};

}  // namespace orvelle
