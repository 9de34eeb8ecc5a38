#pragma once

#include <optional>
#include <string>

#include "channels/encodable_value.h"

namespace orvelle::channels {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What the caller of a method receives. `missingHandler` is the channel layer's own failure
// (nobody listens on that channel), distinct from an error the handler reported.
struct MethodReply {
    enum class Kind { success, error, notImplemented, missingHandler };

    Kind kind = Kind::success;
    EncodableValue value;
    std::string errorCode;
    std::string errorMessage;
    std::optional<EncodableValue> errorDetails;

    static MethodReply success(EncodableValue value);
    static MethodReply error(std::string code, std::string message,
                             std::optional<EncodableValue> details = std::nullopt);
    static MethodReply notImplemented();
    static MethodReply missingHandler(const std::string& channel);

    bool isSuccess() const { return kind == Kind::success; }
};

}  // namespace orvelle::channels
