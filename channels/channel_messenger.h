#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "channels/method_call.h"
#include "channels/method_result.h"

namespace orvelle::channels {

class UiThreadPoster;

// Which deliverable a handler belongs to. A call sent by one side reaches the handler that the
// other side registered under the same channel name.
enum class ChannelSide { native, application };

ChannelSide otherSide(ChannelSide side);

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using ReplyHandler = std::function<void(const MethodReply& reply)>;

// The registry of channel handlers, and the transport between the two sides. Every delivery —
// the call to a handler and the reply to the caller — is posted to the UI thread, never made
// re-entrantly, and carries its own copy of the arguments.
class ChannelMessenger {
public:
    explicit ChannelMessenger(UiThreadPoster& poster);

    ChannelMessenger(const ChannelMessenger&) = delete;
    ChannelMessenger& operator=(const ChannelMessenger&) = delete;

    // Thread-safe. An empty handler removes the registration. Returns the handler as stored, the
    // token for removeHandler (null for an empty handler).
    std::shared_ptr<const MethodCallHandler> setHandler(ChannelSide side, const std::string& channel,
                                                        MethodCallHandler handler);
    bool hasHandler(ChannelSide side, const std::string& channel) const;

    // Thread-safe. Registers `handler` only when the channel has none on that side: the handler as
    // stored, the token for removeHandler, or null when another handler is in place.
    std::shared_ptr<const MethodCallHandler> addHandlerIfAbsent(ChannelSide side, const std::string& channel,
                                                                MethodCallHandler handler);
    // Thread-safe. Removes the registration only while it is still the one `installed` names, so a
    // handler that replaced it stays.
    void removeHandler(ChannelSide side, const std::string& channel,
                       const std::shared_ptr<const MethodCallHandler>& installed);

    // Thread-safe. Delivers `call` to the handler `receiver` registered for `channel`; `onReply`
    // (may be empty) runs on the UI thread. Returns false when the UI thread no longer takes work.
    bool send(ChannelSide receiver, const std::string& channel, MethodCall call, ReplyHandler onReply);

    UiThreadPoster& poster() { return poster_; }

private:
    using Key = std::pair<ChannelSide, std::string>;

    UiThreadPoster& poster_;
    mutable std::mutex mutex_;  // guards handlers_
    std::map<Key, std::shared_ptr<MethodCallHandler>> handlers_;
};

}  // namespace orvelle::channels
