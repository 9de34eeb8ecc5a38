/*
 * Turns a channel call into a future. One PendingReply, shared with the reply callback, owns the
 * promise: the callback settles it with the value or with the exception replyFailure chooses. If
 * the callback is dropped without running, the release of the last reference fails the future
 * instead.
 */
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
    // Reached for missingHandler, whose message already names the channel; the method is left out.
    return std::make_exception_ptr(MissingChannelHandler(reply.errorMessage));
}

namespace {

// The promise of one call's reply. A reply that never comes (the window's teardown dropped the
// call or its answer) fails the call: a future left unfinished would read as cancelled, and a
// failure handler further down the chain reads a cancelled future's missing result.
class PendingReply {
public:
    PendingReply(std::string channel, std::string method) : channel_(std::move(channel)), method_(std::move(method)) {
        promise_.start();
    }
    ~PendingReply() {
        // Runs when the last holder lets go, be it the callback or invokeMethodForReply itself.
        // Once settled, the promise must not be finished a second time.
        if (!settled_) {
            fail(std::make_exception_ptr(ChannelSendRefused("The window closed before " + method_ + " on " +
                                                            channel_ + " was answered")));
        }
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    QFuture<EncodableValue> future() { return promise_.future(); }

    void answer(const MethodReply& reply) {
        if (std::exception_ptr failure = replyFailure(reply, channel_, method_)) {
            fail(failure);
            return;
        }
        // Set before finish(), which may run the continuations attached to the future.
        settled_ = true;
        promise_.addResult(reply.value);
        promise_.finish();
    }

    void fail(std::exception_ptr failure) {
        settled_ = true;
        promise_.setException(failure);
        promise_.finish();
    }

private:
    std::string channel_;
    std::string method_;
    QPromise<EncodableValue> promise_;
    bool settled_ = false;
};

}  // namespace

QFuture<EncodableValue> invokeMethodForReply(MethodChannel& channel, const std::string& method,
                                             EncodableValue arguments) {
    // Shared because std::function needs a copyable callback and a QPromise can only be moved.
    auto pending = std::make_shared<PendingReply>(channel.name(), method);
    QFuture<EncodableValue> future = pending->future();
    const bool sent =
        channel.invokeMethod(method, std::move(arguments), [pending](const MethodReply& reply) { pending->answer(reply); });
    // The refused callback may already be destroyed, but the local `pending` keeps the promise
    // open, so the caller gets this failure and not the destructor's message about a closed
    // window.
    if (!sent) {
        pending->fail(std::make_exception_ptr(
            ChannelSendRefused("The UI thread takes no more work; " + method + " was not sent on " + channel.name())));
    }
    return future;
}

}  // namespace orvelle::channels
