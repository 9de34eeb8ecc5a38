#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QFuture>
#include <QObject>
#include <QString>

#include "channels/method_channel.h"

namespace orvelle {

class AppMenuState;

// A call on the menu channel that the application does not handle. The channel answers it as
// not implemented; the message names the method for the log.
class UnhandledMenuMethod : public std::runtime_error {
public:
    explicit UnhandledMenuMethod(const std::string& method);
};

// The application's side of the channel "orvelle/menu": the native menu's commands come in
// ("checkForUpdates" and the three project commands, which only post a request into
// AppMenuState), and requests for native message boxes go out ("showNativeDialog").
// UI thread only; every call is answered once the operation it started has finished.
class DesktopMenuBridge : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kChannelName = "orvelle/menu";

    // Runs the update check that the native "Check for Updates..." command asks for, completing
    // when the check (and any dialog it shows) is done. Failures are reported by the check itself.
    using CheckForUpdates = std::function<QFuture<void>()>;

    DesktopMenuBridge(channels::ChannelMessenger& messenger, AppMenuState& menu, CheckForUpdates checkForUpdates,
                      QObject* parent = nullptr);
    ~DesktopMenuBridge() override;

    // Installs the handler on the channel. Only the first install on a messenger takes effect:
    // when the application side of the channel already has a handler, nothing changes and false
    // is returned.
    bool install();

    // Starts the operation a call asks for; the future completes when it has finished. Throws
    // UnhandledMenuMethod for a method not in the channel's table.
    QFuture<void> handle(const channels::MethodCall& call);

    // Asks the native host to show an information message box. Always completes normally: no
    // native handler, a channel error or an error reply are all ignored.
    QFuture<void> showNativeDialog(const QString& message, const QString& title);

private:
    void onMethodCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result);

    channels::ChannelMessenger& messenger_;
    channels::MethodChannel channel_;
    AppMenuState& menu_;
    CheckForUpdates checkForUpdates_;
    bool installed_ = false;
};

}  // namespace orvelle
