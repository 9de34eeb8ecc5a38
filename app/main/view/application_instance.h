#pragma once

#include "channels/app_entry.h"

class QWidget;

namespace orvelle {

// The application running inside the program's main window. It owns everything the
// application creates and lets go of it on detach.
class ApplicationInstance final : public channels::AppInstance {
public:
    explicit ApplicationInstance(const channels::AppLaunch& launch);
    ~ApplicationInstance() override;

    void detach() override;

private:
    channels::AppLaunch launch_;
    QWidget* root_ = nullptr;  // owned by the host widget
    bool detached_ = false;
};

}  // namespace orvelle
