#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"

namespace orvelle::testing {

// The native side of one channel, played by a test: it records every call with its arguments as
// they arrived and answers each method as scripted (success with null when not scripted).
class ScriptedNativeChannel {
public:
    using Answer = std::function<void(const channels::MethodCall& call, channels::MethodResult& result)>;

    ScriptedNativeChannel(channels::ChannelMessenger& messenger, const std::string& name);

    // The answer of `method` from now on.
    void script(const std::string& method, Answer answer);
    // Answers `method` with this value / error / not implemented.
    void reply(const std::string& method, channels::EncodableValue value);
    void replyError(const std::string& method, const std::string& code, const std::string& message);
    void replyNotImplemented(const std::string& method);
    // Keeps the results of `method` unanswered until answerHeld.
    void hold(const std::string& method);
    // Answers the oldest held call with `value`; false when none is held.
    bool answerHeld(channels::EncodableValue value = channels::EncodableValue());
    // Answers the oldest held call with this error; false when none is held.
    bool answerHeldError(const std::string& code, const std::string& message);
    std::size_t heldCount() const { return held_.size(); }

    // Calls made by the application so far, oldest first; `calls(method)` only those of `method`.
    const std::vector<channels::MethodCall>& calls() const { return calls_; }
    std::vector<channels::MethodCall> calls(const std::string& method) const;
    std::vector<std::string> methods() const;
    void clearCalls() { calls_.clear(); }

    // Sends a call to the application's handler of the channel.
    void invoke(const std::string& method, channels::EncodableValue arguments,
                channels::ReplyHandler onReply = channels::ReplyHandler());

private:
    channels::MethodChannel channel_;
    std::map<std::string, Answer> answers_;
    std::vector<channels::MethodCall> calls_;
    std::vector<std::unique_ptr<channels::MethodResult>> held_;
};

// A messenger with its own UI-thread poster, for tests without a window.
struct TestMessenger {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::ChannelMessenger messenger{poster};
};

}  // namespace orvelle::testing
