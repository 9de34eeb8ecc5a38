/*
 * Routes method calls between the native and application sides through handlers stored per pair of
 * receiving side and channel name. A mutex guards that table, while calls and replies travel as
 * tasks through the UI thread poster. A sent call looks up its handler only when its task runs,
 * and the answer comes back as another posted task.
 */
#include "channels/channel_messenger.h"

#include <utility>

#include "channels/ui_thread_poster.h"

namespace orvelle::channels {

ChannelSide otherSide(ChannelSide side) {
    return side == ChannelSide::native ? ChannelSide::application : ChannelSide::native;
}

// Only a reference is kept, so the poster must outlive the messenger.
ChannelMessenger::ChannelMessenger(UiThreadPoster& poster) : poster_(poster) {}

// An empty handler removes the entry and returns null; any other replaces what was there. The
// returned pointer identifies this installation for removeHandler.
std::shared_ptr<const MethodCallHandler> ChannelMessenger::setHandler(ChannelSide side, const std::string& channel,
                                                                      MethodCallHandler handler) {
    std::lock_guard lock(mutex_);
    if (!handler) {
        handlers_.erase({side, channel});
        return nullptr;
    }
    auto stored = std::make_shared<MethodCallHandler>(std::move(handler));
    handlers_[{side, channel}] = stored;
    return stored;
}

bool ChannelMessenger::hasHandler(ChannelSide side, const std::string& channel) const {
    std::lock_guard lock(mutex_);
    return handlers_.count({side, channel}) != 0;
}

std::shared_ptr<const MethodCallHandler> ChannelMessenger::addHandlerIfAbsent(ChannelSide side,
                                                                             const std::string& channel,
                                                                             MethodCallHandler handler) {
    std::lock_guard lock(mutex_);
    // Lookup and insertion share one lock, so two callers racing for a channel cannot both win;
    // the loser gets null and the existing handler stays.
    auto [entry, added] = handlers_.try_emplace({side, channel});
    if (!added) {
        return nullptr;
    }
    entry->second = std::make_shared<MethodCallHandler>(std::move(handler));
    return entry->second;
}

void ChannelMessenger::removeHandler(ChannelSide side, const std::string& channel,
                                     const std::shared_ptr<const MethodCallHandler>& installed) {
    std::lock_guard lock(mutex_);
    auto found = handlers_.find({side, channel});
    // Comparing pointers keeps a late removal by a former owner from erasing the handler that
    // replaced its own.
    if (found != handlers_.end() && found->second == installed) {
        handlers_.erase(found);
    }
}

// The result tells only whether the call was posted. A missing handler shows up later, as a
// missingHandler reply.
bool ChannelMessenger::send(ChannelSide receiver, const std::string& channel, MethodCall call, ReplyHandler onReply) {
    // A reply may be completed on a worker thread after the window, and with it the poster, is
    // gone: it posts through the shared slot, which drops it then.
    auto deliverReply = [slot = poster_.slot(), onReply = std::move(onReply)](MethodReply reply) {
        if (!onReply) {
            return;
        }
        slot->post([onReply, reply = std::move(reply)]() { onReply(reply); });
    };

    return poster_.post([this, receiver, channel, call = std::move(call), deliverReply]() mutable {
        std::shared_ptr<MethodCallHandler> handler;
        {
            // The lock covers just the lookup, so a handler can itself register handlers or send.
            // The shared pointer copy keeps it alive if it is removed while running.
            std::lock_guard lock(mutex_);
            auto found = handlers_.find({receiver, channel});
            if (found != handlers_.end()) {
                handler = found->second;
            }
        }
        if (!handler) {
            deliverReply(MethodReply::missingHandler(channel));
            return;
        }
        (*handler)(call, std::make_unique<MethodResult>(deliverReply));
    });
}

}  // namespace orvelle::channels
