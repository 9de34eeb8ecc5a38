/*
 * Ties a channel name and a side to the messenger: handlers are registered on the object's own
 * side, calls go to the opposite one.
 */
#include "channels/method_channel.h"

#include <utility>

namespace orvelle::channels {

MethodChannel::MethodChannel(ChannelMessenger& messenger, ChannelSide side, std::string name)
    : messenger_(messenger), side_(side), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    // Null when no handler was set or the last one was cleared, so there is nothing to remove.
    if (installed_) {
        messenger_.removeHandler(side_, name_, installed_);
    }
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    installed_ = messenger_.setHandler(side_, name_, std::move(handler));
}

bool MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments, ReplyHandler onReply) {
    return messenger_.send(otherSide(side_), name_, MethodCall{method, std::move(arguments)}, std::move(onReply));
}

}  // namespace orvelle::channels
