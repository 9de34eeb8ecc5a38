#pragma once

#include <memory>

#include <QString>
#include <QStringList>

class QWidget;

namespace orvelle::channels {

class ChannelMessenger;
class TextureRegistrar;
class WindowManager;

// What the program hands the application library when it starts it inside the main window.
struct AppLaunch {
    ChannelMessenger* messenger = nullptr;
    QStringList arguments;                   // the command line, program name excluded
    QWidget* hostWidget = nullptr;           // the window's content area; the application fills it
    QString dataFolder;                      // the data/ folder beside the program (assets/ inside)
    WindowManager* windowManager = nullptr;  // the main window; none in tests without one
};

// The running application as the program sees it. `detach` is called once while the window is
// being destroyed, before the channels go away.
class AppInstance {
public:
    virtual ~AppInstance() = default;
    virtual void detach() = 0;
    // The registrar whose textures the application shows, once it has one; it lives until the
    // instance is destroyed.
    virtual TextureRegistrar* textures() { return nullptr; }
};

}  // namespace orvelle::channels

// Defined by the application library; the program's only way into it.
std::unique_ptr<orvelle::channels::AppInstance> orvelleStartApplication(const orvelle::channels::AppLaunch& launch);
