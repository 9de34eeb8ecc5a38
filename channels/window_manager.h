#pragma once

#include <QSizeF>

namespace orvelle::channels {

// Told about the main window's state changes. Called on the UI thread.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEnterFullScreen() {}
    virtual void onWindowLeaveFullScreen() {}
    // A close request that the window did not carry out because close requests are intercepted.
    virtual void onWindowClose() {}
};

// The application's hold on the program's main window: its state, size and placement, showing
// it, and the close path. The program implements it over its window and hands it to the
// application at start; it outlives the application. Sizes are logical pixels. UI thread only.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual QSizeF size() const = 0;
    virtual void setSize(QSizeF size) = 0;
    // Places the window in the middle of the visible area of the display under the mouse cursor
    // (else the primary display).
    virtual void center() = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    // How wide the window may become where it stands: from its left edge to its screen's right
    // edge, less its frame; 0 when that is not known.
    virtual double widthToScreenEdge() const { return 0; }
    virtual void show() = 0;
    virtual void focus() = 0;

    // While set, a close request reaches the listeners' onWindowClose instead of closing.
    virtual void setPreventClose(bool preventClose) = 0;
    // Closes the window for good: the program tears the application down after the current
    // event, so the caller may still be running when this returns.
    virtual void destroy() = 0;
    // The code the program ends with after a clean run once the window is gone: 0 unless set. A
    // diagnostic harness ends the run through the window with its own code, so the run still
    // closes as it always does.
    virtual void setExitCode(int exitCode) = 0;

    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;
};

}  // namespace orvelle::channels
