#pragma once

#include <string>

#include "channels/channel_messenger.h"

namespace orvelle::channels {

// One named channel as seen from one side: it handles calls coming from the other side and
// invokes methods on the other side (the native side's "events" are such invocations).
class MethodChannel {
public:
    MethodChannel(ChannelMessenger& messenger, ChannelSide side, std::string name);
    ~MethodChannel();

    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return name_; }
    ChannelMessenger& messenger() const { return messenger_; }
    ChannelSide side() const { return side_; }

    // Registers (or, with an empty handler, removes) this side's handler. The handler is
    // removed again when the channel object is destroyed, unless another object has registered
    // its own for the channel meanwhile.
    void setMethodCallHandler(MethodCallHandler handler);

    // Asynchronous: `onReply` runs later on the UI thread. Arguments are copied.
    bool invokeMethod(const std::string& method, EncodableValue arguments = EncodableValue(),
                      ReplyHandler onReply = ReplyHandler());

private:
    ChannelMessenger& messenger_;
    ChannelSide side_;
    std::string name_;
    std::shared_ptr<const MethodCallHandler> installed_;
};

}  // namespace orvelle::channels
