/*
 * Stands in for a real window in tests: a test sets the public fields that the query methods
 * return, runs code against the interface, then reads back the fields and the log. Only resizing,
 * setting the minimum size and destroying add log entries, so a test can check their order.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "channels/window_manager.h"

namespace orvelle::testing {

// A window manager that keeps a window's state in memory and logs the calls that change it.
class RecordedWindowManager : public channels::WindowManager {
public:
    bool fullScreen = false;
    QSizeF currentSize{1100, 760};
    QSizeF minimumSize;
    // The room to the screen's right edge; 0: not known.
    double roomToScreenEdge = 0;
    bool preventClose = false;
    // Pointers are kept but not called or owned here; a test notifies the listeners through this
    // list.
    std::vector<channels::WindowListener*> listeners;
    std::vector<std::string> log;
    int exitCode = 0;
    // Runs after destroy has logged its entry; may stay empty.
    std::function<void()> onDestroy;

    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool value) override { fullScreen = value; }
    bool isMaximized() const override { return false; }
    void unmaximize() override {}
    bool isMinimized() const override { return false; }
    void restore() override {}
    QSizeF size() const override { return currentSize; }
    double widthToScreenEdge() const override { return roomToScreenEdge; }
    // The size is taken as given and not held to minimumSize.
    void setSize(QSizeF size) override {
        currentSize = size;
        log.push_back("size");
    }
    void center() override {}
    void setMinimumSize(QSizeF size) override {
        minimumSize = size;
        log.push_back("minimum");
    }
    void show() override {}
    void focus() override {}
    void setPreventClose(bool value) override { preventClose = value; }
    void destroy() override {
        log.push_back("destroy");
        if (onDestroy) {
            onDestroy();
        }
    }
    void setExitCode(int code) override { exitCode = code; }
    void addListener(channels::WindowListener* listener) override { listeners.push_back(listener); }
    // Drops every equal entry, so a listener added twice is gone after one call.
    void removeListener(channels::WindowListener* listener) override { std::erase(listeners, listener); }
};

}  // namespace orvelle::testing
