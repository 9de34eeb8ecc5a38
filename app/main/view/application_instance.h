#pragma once

#include <memory>

#include "channels/app_entry.h"

class QWidget;

namespace orvelle {

class AppMenuState;
class DesktopMenuBridge;

// The application running inside the program's main window. It owns everything the
// application creates and lets go of it on detach.
class ApplicationInstance final : public channels::AppInstance {
public:
    explicit ApplicationInstance(const channels::AppLaunch& launch);
    ~ApplicationInstance() override;

    void detach() override;

private:
    void startStudio();

    channels::AppLaunch launch_;
    QWidget* root_ = nullptr;  // owned by the host widget
    // Studio mode only: the diagnostic harnesses leave the menu channel unanswered.
    std::unique_ptr<AppMenuState> menu_;
    std::unique_ptr<DesktopMenuBridge> menuBridge_;
    bool detached_ = false;
};

}  // namespace orvelle
