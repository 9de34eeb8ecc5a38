#include "main/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "main/diagnostics_channel.h"
#include "main/menu_channel.h"

namespace orvelle::runner {

MainWindow::MainWindow(MainWindowServices services, QStringList arguments, QString dataFolder, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      arguments_(std::move(arguments)),
      dataFolder_(std::move(dataFolder)),
      poster_(this),
      messenger_(poster_),
      windowManager_(*this, [this] {
          hide();
          finishClosing();
      }) {
    setWindowTitle(QStringLiteral("Orvelle"));
}

MainWindow::~MainWindow() {
    destroyWindow();
}

bool MainWindow::createWindow(QPoint origin, QSize size) {
    if (created_) {
        return false;
    }
    created_ = true;
    // Placed before the application starts: it presents the window itself (size, centre,
    // minimum size), and nothing here may undo that.
    move(origin);
    resize(size);
    if (!startApplication()) {
        return false;
    }
    // The menu first: its icons load image plugins, and a library load waits for the program's
    // loader lock, which the composition preview's GL display holds for a long while as it loads
    // the GL driver on its own thread.
    addCheckForUpdatesAction();
    menuChannel_ = std::make_unique<MenuChannel>(messenger_, this);
    diagnosticsChannel_ = std::make_unique<DiagnosticsChannel>(messenger_);
    nativePreviewBridge_ = createService(services_.makeNativePreviewBridge);
    compositionPreview_ = createService(services_.makeCompositionPreview);
    show();
    return true;
}

bool MainWindow::startApplication() {
    auto* host = new QWidget(this);
    setCentralWidget(host);
    if (!services_.startApplication) {
        return false;
    }
    channels::AppLaunch launch;
    launch.messenger = &messenger_;
    launch.arguments = arguments_;
    launch.hostWidget = host;
    launch.dataFolder = dataFolder_;
    launch.windowManager = &windowManager_;
    try {
        application_ = services_.startApplication(launch);
    } catch (const std::exception& error) {
        application_.reset();
        startFailure_ = QString::fromUtf8(error.what());
    } catch (...) {
        application_.reset();
        startFailure_ = QStringLiteral("unknown error");
    }
    return application_ != nullptr;
}

std::unique_ptr<WindowService> MainWindow::createService(const WindowServiceFactory& factory) {
    if (!factory) {
        return nullptr;
    }
    return factory(WindowServiceContext{messenger_, poster_,
                                        [this] { return application_ ? application_->textures() : nullptr; }});
}

// Linux has no per-window system menu, so the command lives in the window's own menu.
void MainWindow::addCheckForUpdatesAction() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Orvelle"));
    checkForUpdatesAction_ = menu->addAction(QStringLiteral("Check for Updates..."));
    connect(checkForUpdatesAction_, &QAction::triggered, this, &MainWindow::sendCheckForUpdates);
}

void MainWindow::sendCheckForUpdates() {
    if (menuChannel_) {
        menuChannel_->sendCheckForUpdates();
    }
}

void MainWindow::destroyWindow() {
    if (!created_ || shutDown_) {
        return;
    }
    shutDown_ = true;
    // First, so work that other threads finish late never reaches a window that is going away.
    poster_.clear();
    if (application_) {
        application_->detach();
    }
    const auto writeStage = [this](SessionStage stage) {
        if (services_.writeStage) {
            services_.writeStage(stage);
        }
    };

    writeStage(SessionStage::stoppingBridges);
    menuChannel_.reset();
    diagnosticsChannel_.reset();
    if (checkForUpdatesAction_) {
        checkForUpdatesAction_->setEnabled(false);
    }
    if (compositionPreview_) {
        compositionPreview_->shutDown();
        compositionPreview_.reset();
    }
    if (nativePreviewBridge_) {
        nativePreviewBridge_->shutDown();
        nativePreviewBridge_.reset();
    }

    writeStage(SessionStage::stoppingEngine);
    application_.reset();
    delete takeCentralWidget();

    writeStage(SessionStage::windowDestroyed);
}

// The teardown runs from the event loop rather than inside the close request: the request may
// come from one of the application's own widgets, which the teardown deletes.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The application asked to see close requests first: it shuts its work down and then asks
    // for the teardown itself (MainWindowManager::destroy).
    if (!shutDown_ && application_ && windowManager_.preventsClose()) {
        event->ignore();
        windowManager_.notifyCloseRequested();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        QMetaObject::invokeMethod(this, &MainWindow::finishClosing, Qt::QueuedConnection);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isFullScreen() != wasFullScreen_) {
        wasFullScreen_ = isFullScreen();
        windowManager_.notifyFullScreenChanged(wasFullScreen_);
    }
}

void MainWindow::finishClosing() {
    destroyWindow();
    if (quitWhenDestroyed_) {
        QCoreApplication::quit();
    }
}

}  // namespace orvelle::runner
