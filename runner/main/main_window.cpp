#include "main/main_window.h"

#include <QWidget>

namespace orvelle::runner {

MainWindow::MainWindow(QStringList arguments, QString dataFolder, QWidget* parent)
    : QMainWindow(parent), poster_(this), messenger_(poster_) {
    setWindowTitle(QStringLiteral("Orvelle"));
    auto* host = new QWidget(this);
    setCentralWidget(host);

    channels::AppLaunch launch;
    launch.messenger = &messenger_;
    launch.arguments = std::move(arguments);
    launch.hostWidget = host;
    launch.dataFolder = std::move(dataFolder);
    application_ = orvelleStartApplication(launch);
}

MainWindow::~MainWindow() { tearDown(); }

void MainWindow::tearDown() {
    poster_.clear();
    if (application_) {
        application_->detach();
        application_.reset();
    }
}

}  // namespace orvelle::runner
