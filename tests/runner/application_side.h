#pragma once

#include <QObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "support/event_loop.h"

namespace orvelle::testing {

// Plays the application's side of one native channel: the messenger both sides share and the
// application's end of the channel. `uiContext` must outlive it.
struct ApplicationSide {
    ApplicationSide(QObject* uiContext, const std::string& channelName)
        : poster(uiContext), messenger(poster), channel(messenger, channels::ChannelSide::application, channelName) {}

    // Calls the native side and waits for its reply; a missing reply fails the test.
    channels::MethodReply call(const std::string& method, channels::EncodableValue arguments = {}) {
        std::optional<channels::MethodReply> reply;
        channel.invokeMethod(method, std::move(arguments), [&](const channels::MethodReply& r) { reply = r; });
        if (!waitUntil([&] { return reply.has_value(); })) {
            ADD_FAILURE() << "no reply to " << method;
            return channels::MethodReply::missingHandler(channel.name());
        }
        return *reply;
    }

    channels::UiThreadPoster poster;
    channels::ChannelMessenger messenger;
    channels::MethodChannel channel;
};

}  // namespace orvelle::testing
