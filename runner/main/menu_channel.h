#pragma once

#include <memory>

#include "channels/method_channel.h"

class QWidget;

namespace orvelle::runner {

// The native side of "orvelle/menu". The application asks for a native message box with
// `showNativeDialog` ({title, message}, both optional texts; the reply comes once the box is
// closed); the program tells the application that the user chose "Check for Updates..." with
// `checkForUpdates` (no arguments, no reply awaited). Any other method is not implemented here.
//
// UI thread only. The handler is removed when the object is destroyed.
class MenuChannel {
public:
    static constexpr const char* channelName = "orvelle/menu";

    // `dialogOwner` is the window the message boxes belong to; it must outlive this object.
    MenuChannel(channels::ChannelMessenger& messenger, QWidget* dialogOwner);

    void sendCheckForUpdates();

private:
    void handle(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result);
    void showNativeDialog(const channels::EncodableValue& arguments, std::unique_ptr<channels::MethodResult> result);

    QWidget* dialogOwner_;
    channels::MethodChannel channel_;
};

}  // namespace orvelle::runner
