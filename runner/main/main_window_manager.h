#pragma once

#include <functional>
#include <vector>

#include "channels/window_manager.h"

class QWidget;

namespace orvelle::runner {

// The window manager the application sees, over the program's main window. The window tells it
// about state changes and close requests; `destroy` runs the window's own teardown, queued, so
// that the application object asking for it has returned before it is deleted. UI thread only.
class MainWindowManager final : public channels::WindowManager {
public:
    MainWindowManager(QWidget& window, std::function<void()> destroyWindow);

    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    QSizeF size() const override;
    void setSize(QSizeF size) override;
    void center() override;
    void setMinimumSize(QSizeF size) override;
    double widthToScreenEdge() const override;
    void show() override;
    void focus() override;
    void setPreventClose(bool preventClose) override { preventClose_ = preventClose; }
    void destroy() override;
    void setExitCode(int exitCode) override { exitCode_ = exitCode; }
    void addListener(channels::WindowListener* listener) override;
    void removeListener(channels::WindowListener* listener) override;

    bool preventsClose() const { return preventClose_; }
    int exitCode() const { return exitCode_; }
    // Called by the window.
    void notifyFullScreenChanged(bool fullScreen);
    void notifyCloseRequested();

private:
    // The room a window manager's frame takes around the window, as the start size leaves it.
    static constexpr int kFrameAllowance = 32;

    QWidget& window_;
    std::function<void()> destroyWindow_;
    bool preventClose_ = false;
    bool destroyRequested_ = false;
    int exitCode_ = 0;
    std::vector<channels::WindowListener*> listeners_;
};

}  // namespace orvelle::runner
