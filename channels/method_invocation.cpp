#include "channels/method_invocation.h"

#include <QPromise>

#include <memory>
#include <utility>

#include "channels/channel_error.h"
#include "channels/method_channel.h"

namespace orvelle::channels {

std::exception_ptr replyFailure(const MethodReply& reply, const std::string& channel, const std::string& method) {
    switch (reply.kind) {
    case MethodReply::Kind::success:
        return nullptr;
    case MethodReply::Kind::error:
        return std::make_exception_ptr(ChannelError(reply.errorCode, reply.errorMessage, reply.errorDetails));
    case MethodReply::Kind::notImplemented:
        return std::make_exception_ptr(
            MissingChannelHandler("No implementation found for method " + method + " on channel " + channel));
    case MethodReply::Kind::missingHandler:
        break;
    }
    return std::make_exception_ptr(MissingChannelHandler(reply.errorMessage));
}

QFuture<EncodableValue> invokeMethodForReply(MethodChannel& channel, const std::string& method,
                                             EncodableValue arguments) {
    auto promise = std::make_shared<QPromise<EncodableValue>>();
    promise->start();
    QFuture<EncodableValue> future = promise->future();
    const bool sent = channel.invokeMethod(
        method, std::move(arguments), [promise, channelName = channel.name(), method](const MethodReply& reply) {
            if (std::exception_ptr failure = replyFailure(reply, channelName, method)) {
                promise->setException(failure);
            } else {
                promise->addResult(reply.value);
            }
            promise->finish();
        });
    if (!sent) {
        promise->setException(std::make_exception_ptr(
            ChannelSendRefused("The UI thread takes no more work; " + method + " was not sent on " + channel.name())));
        promise->finish();
    }
    return future;
}

}  // namespace orvelle::channels
