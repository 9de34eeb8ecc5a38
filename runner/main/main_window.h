#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPoint>
#include <QSize>

#include "channels/app_entry.h"
#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"
#include "main/main_window_manager.h"
#include "main/session_stage.h"
#include "main/window_service.h"

class QAction;

namespace orvelle::runner {

class DiagnosticsChannel;
class MenuChannel;

// What the main window is built from; `main` passes the real ones, tests their own.
struct MainWindowServices {
    // Records how far the run got (the session record). Called on the UI thread.
    std::function<void(SessionStage)> writeStage;
    // Starts the application in the window's content area; nothing (or an exception) means the
    // application could not start.
    std::function<std::unique_ptr<channels::AppInstance>(const channels::AppLaunch&)> startApplication;
    WindowServiceFactory makeNativePreviewBridge;
    WindowServiceFactory makeCompositionPreview;
};

// The program's one window. It hosts the application in its content area and owns everything that
// lives as long as the window: the UI-thread poster and the channel messenger, the channels
// "orvelle/menu" and "orvelle/diagnostics", the 360 preview bridge and the composition preview.
// Its menu offers "Check for Updates...", which is passed on to the application.
//
// UI thread only, except the poster (see channels/ui_thread_poster.h).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(MainWindowServices services, QStringList arguments, QString dataFolder, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Places the window at `origin` with `size` (logical pixels), starts the application (which
    // may present the window itself through windowManager()), opens the channels, creates the
    // services, adds the update command and shows the window. Returns false
    // when the application could not be started; the caller then calls destroyWindow(). Once only.
    bool createWindow(QPoint origin, QSize size);

    // Tears the window's contents down, in this order: clears the poster (later posts and posts
    // still queued are dropped), detaches the application, writes "stopping_bridges", closes the
    // two channels, shuts down the composition preview and then the 360 bridge, writes
    // "stopping_engine", destroys the application and its widgets, writes "window_destroyed".
    // Runs once; does nothing before createWindow.
    void destroyWindow();

    // When set, closing the window ends the event loop once the teardown is done.
    void setQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }

    channels::ChannelMessenger& messenger() { return messenger_; }
    channels::UiThreadPoster& poster() { return poster_; }
    QAction* checkForUpdatesAction() const { return checkForUpdatesAction_; }
    MainWindowManager& windowManager() { return windowManager_; }
    // Why the application could not be started (its exception's text); empty when it started.
    const QString& startFailure() const { return startFailure_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool startApplication();
    std::unique_ptr<WindowService> createService(const WindowServiceFactory& factory);
    void addCheckForUpdatesAction();
    void sendCheckForUpdates();
    void finishClosing();

    MainWindowServices services_;
    QStringList arguments_;
    QString dataFolder_;
    QString startFailure_;
    bool created_ = false;
    bool shutDown_ = false;
    bool quitWhenDestroyed_ = false;

    channels::UiThreadPoster poster_;
    channels::ChannelMessenger messenger_;
    MainWindowManager windowManager_;
    bool wasFullScreen_ = false;
    std::unique_ptr<channels::AppInstance> application_;
    std::unique_ptr<MenuChannel> menuChannel_;
    std::unique_ptr<DiagnosticsChannel> diagnosticsChannel_;
    std::unique_ptr<WindowService> nativePreviewBridge_;
    std::unique_ptr<WindowService> compositionPreview_;
    QAction* checkForUpdatesAction_ = nullptr;  // owned by the menu bar
};

}  // namespace orvelle::runner
