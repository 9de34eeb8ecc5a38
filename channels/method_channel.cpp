#include "channels/method_channel.h"

#include <utility>

namespace orvelle::channels {

MethodChannel::MethodChannel(ChannelMessenger& messenger, ChannelSide side, std::string name)
    : messenger_(messenger), side_(side), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    if (ownsHandler_) {
        messenger_.setHandler(side_, name_, MethodCallHandler());
    }
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    ownsHandler_ = static_cast<bool>(handler);
    messenger_.setHandler(side_, name_, std::move(handler));
}

bool MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments, ReplyHandler onReply) {
    return messenger_.send(otherSide(side_), name_, MethodCall{method, std::move(arguments)}, std::move(onReply));
}

}  // namespace orvelle::channels
