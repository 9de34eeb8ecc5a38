/*
 * Carries out the application's requests on the main window and passes full-screen changes and
 * close requests back to the registered listeners. Window state is read from the widget on each
 * call, not cached. While closing is prevented, a close request only reaches the listeners, and
 * the window goes away once destroy() is called, which queues the callback given at construction.
 */
#include "main/main_window_manager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvelle::runner {

namespace {

QSize roundedSize(QSizeF size) {
    return QSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
}

}  // namespace

MainWindowManager::MainWindowManager(QWidget& window, std::function<void()> destroyWindow)
    : window_(window), destroyWindow_(std::move(destroyWindow)) {}

bool MainWindowManager::isFullScreen() const {
    return window_.isFullScreen();
}

void MainWindowManager::setFullScreen(bool fullScreen) {
    const auto state = window_.windowState();
    // Only the full-screen bit changes, so a maximized window is still marked maximized when it
    // leaves full screen.
    window_.setWindowState(fullScreen ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
}

bool MainWindowManager::isMaximized() const {
    return window_.isMaximized();
}

void MainWindowManager::unmaximize() {
    window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
}

bool MainWindowManager::isMinimized() const {
    return window_.isMinimized();
}

void MainWindowManager::restore() {
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
}

QSizeF MainWindowManager::size() const {
    return QSizeF(window_.size());
}

void MainWindowManager::setSize(QSizeF size) {
    window_.resize(roundedSize(size));
}

void MainWindowManager::center() {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The cursor can be on no screen, for example in a gap between monitors; with no screen at all
    // the window stays where it is.
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QSize frame = window_.frameGeometry().size();
    // Before the window is shown the manager has not framed it yet, and centring the bare window
    // put the title bar's height past the screen's foot: the frame is counted as the allowance
    // the window's size leaves for it (windowSizeForWorkArea).
    if (frame == window_.size()) {
        frame += QSize(0, kFrameAllowance);
    }
    // An unframed 1280x720 window in a 1920x1040 area at the origin counts as 752 high and moves
    // to (320, 144).
    window_.move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

double MainWindowManager::widthToScreenEdge() const {
    const QScreen* shown = window_.screen();
    if (!shown) {
        return 0;
    }
    // The manager's frame takes part of the room (its borders on both sides).
    const int frameExtra = window_.frameGeometry().width() - window_.geometry().width();
    // QRect::right() is the last pixel inside, hence the + 1. With the area ending at 1920, the
    // frame's left at 100 and 4 pixels of borders, the content can be 1816 wide.
    return shown->availableGeometry().right() + 1 - window_.frameGeometry().left() - frameExtra;
}

void MainWindowManager::setMinimumSize(QSizeF size) {
    window_.setMinimumSize(roundedSize(size));
}

void MainWindowManager::show() {
    // Showing a minimized window would leave it minimized, so that state is cleared first.
    if (window_.isMinimized()) {
        restore();
    }
    window_.show();
}

void MainWindowManager::focus() {
    window_.raise();
    window_.activateWindow();
}

void MainWindowManager::destroy() {
    // The flag is never reset, so repeated requests queue the teardown once.
    if (destroyRequested_) {
        return;
    }
    destroyRequested_ = true;
    QMetaObject::invokeMethod(&window_, destroyWindow_, Qt::QueuedConnection);
}

void MainWindowManager::addListener(channels::WindowListener* listener) {
    // Null and duplicates are ignored, so a listener is told once per event. The pointers are not
    // owned: a listener must be removed before it is deleted.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void MainWindowManager::removeListener(channels::WindowListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Listeners may remove themselves while being told, so each call goes over a copy.
void MainWindowManager::notifyFullScreenChanged(bool fullScreen) {
    const auto listeners = listeners_;
    for (auto* listener : listeners) {
        // An earlier listener may have removed this one during the same round, perhaps deleting
        // it, so the copied pointer is used only while still registered. One added during the
        // round waits for the next event.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
            continue;
        }
        if (fullScreen) {
            listener->onWindowEnterFullScreen();
        } else {
            listener->onWindowLeaveFullScreen();
        }
    }
}

void MainWindowManager::notifyCloseRequested() {
    const auto listeners = listeners_;
    for (auto* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            listener->onWindowClose();
        }
    }
}

}  // namespace orvelle::runner
