#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "channels/method_call.h"

namespace orvelle::channels {

// The answer to one method call. It may be answered from any thread, exactly once: later
// answers are ignored and reported as false. A result destroyed unanswered replies with the
// error "no_reply", so a caller never waits for ever on a handler that forgot to answer.
class MethodResult {
public:
    using Deliver = std::function<void(MethodReply)>;

    explicit MethodResult(Deliver deliver);
    ~MethodResult();

    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    bool success(EncodableValue value = EncodableValue());
    bool error(const std::string& code, const std::string& message,
               std::optional<EncodableValue> details = std::nullopt);
    bool notImplemented();

    bool answered() const { return answered_.load(); }

private:
    bool answer(MethodReply reply);

    Deliver deliver_;
    std::atomic<bool> answered_{false};
};

}  // namespace orvelle::channels
