/*
 * Builds the replies a caller can receive. Each factory starts from a default MethodReply, whose
 * kind is already success, and sets just the fields its kind uses.
 */
#include "channels/method_call.h"

#include <utility>

namespace orvelle::channels {

MethodReply MethodReply::success(EncodableValue value) {
    MethodReply reply;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::error(std::string code, std::string message, std::optional<EncodableValue> details) {
    MethodReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    reply.errorDetails = std::move(details);
    return reply;
}

MethodReply MethodReply::notImplemented() {
    MethodReply reply;
    reply.kind = Kind::notImplemented;
    return reply;
}

MethodReply MethodReply::missingHandler(const std::string& channel) {
    MethodReply reply;
    reply.kind = Kind::missingHandler;
    reply.errorCode = "channel_not_found";
    // The text is complete here because replyFailure passes it on unchanged, whereas for
    // notImplemented it composes its own.
    reply.errorMessage = "No handler is registered for channel " + channel;
    return reply;
}

}  // namespace orvelle::channels
