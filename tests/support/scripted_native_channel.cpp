/*
 * Plays the native end of a method channel from a table of answers keyed by method name. The
 * handler set in the constructor logs a call first and then looks up its method: no entry means
 * plain success, an empty function keeps the result for later, and any other function answers at
 * once. The reply methods all go through script, so the latest setting for a method wins.
 */
#include "support/scripted_native_channel.h"

#include <utility>

namespace orvelle::testing {

using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

ScriptedNativeChannel::ScriptedNativeChannel(channels::ChannelMessenger& messenger, const std::string& name)
    : channel_(messenger, channels::ChannelSide::native, name) {
    // The table is read at the time of each call, so a method scripted anew between two calls
    // answers the second one differently.
    channel_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        calls_.push_back(call);
        auto answer = answers_.find(call.method);
        if (answer == answers_.end()) {
            result->success();
            return;
        }
        // An empty Answer is the mark that hold() leaves. The result is moved out because it would
        // otherwise be destroyed when the handler returns.
        if (!answer->second) {
            held_.push_back(std::move(result));
            return;
        }
        answer->second(call, *result);
    });
}

void ScriptedNativeChannel::script(const std::string& method, Answer answer) {
    answers_[method] = std::move(answer);
}

void ScriptedNativeChannel::reply(const std::string& method, EncodableValue value) {
    script(method, [value](const MethodCall&, MethodResult& result) { result.success(value); });
}

void ScriptedNativeChannel::replyError(const std::string& method, const std::string& code,
                                       const std::string& message) {
    script(method, [code, message](const MethodCall&, MethodResult& result) { result.error(code, message); });
}

void ScriptedNativeChannel::replyNotImplemented(const std::string& method) {
    script(method, [](const MethodCall&, MethodResult& result) { result.notImplemented(); });
}

// Scripting the method again later affects new calls only; results already held stay in the queue.
void ScriptedNativeChannel::hold(const std::string& method) { answers_[method] = Answer(); }

bool ScriptedNativeChannel::answerHeld(EncodableValue value) {
    if (held_.empty()) {
        return false;
    }
    // Held results share one queue whatever their method: with calls to two held methods waiting,
    // the earlier call is answered first. The result is taken off before it is answered, so
    // heldCount() is already lower while the reply runs.
    std::unique_ptr<MethodResult> result = std::move(held_.front());
    held_.erase(held_.begin());
    result->success(std::move(value));
    return true;
}

bool ScriptedNativeChannel::answerHeldError(const std::string& code, const std::string& message) {
    if (held_.empty()) {
        return false;
    }
    std::unique_ptr<MethodResult> result = std::move(held_.front());
    held_.erase(held_.begin());
    result->error(code, message);
    return true;
}

std::vector<MethodCall> ScriptedNativeChannel::calls(const std::string& method) const {
    std::vector<MethodCall> matching;
    for (const MethodCall& call : calls_) {
        if (call.method == method) {
            matching.push_back(call);
        }
    }
    return matching;
}

std::vector<std::string> ScriptedNativeChannel::methods() const {
    std::vector<std::string> names;
    for (const MethodCall& call : calls_) {
        names.push_back(call.method);
    }
    return names;
}

void ScriptedNativeChannel::invoke(const std::string& method, EncodableValue arguments,
                                   channels::ReplyHandler onReply) {
    channel_.invokeMethod(method, std::move(arguments), std::move(onReply));
}

}  // namespace orvelle::testing
