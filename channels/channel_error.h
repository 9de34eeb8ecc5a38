#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "channels/encodable_value.h"

namespace orvelle::channels {

// A method call that the other side answered with an error: its snake_case code, English
// message and optional details map, raised as an exception by callers that await a reply.
class ChannelError : public std::runtime_error {
public:
    ChannelError(std::string code, const std::string& message, std::optional<EncodableValue> details = std::nullopt)
        : std::runtime_error(message), code_(std::move(code)), details_(std::move(details)) {}

    const std::string& code() const { return code_; }
    const std::optional<EncodableValue>& details() const { return details_; }

private:
    std::string code_;
    std::optional<EncodableValue> details_;
};

// A method call that nobody on the other side handles: no handler is registered for the channel,
// or the handler answered that it does not implement the method.
class MissingChannelHandler : public std::runtime_error {
public:
    explicit MissingChannelHandler(const std::string& message) : std::runtime_error(message) {}
};

// A method call that the window's teardown cut off: never sent because the UI thread takes no
// more work, or its answer dropped with the window.
class ChannelSendRefused : public std::runtime_error {
public:
    explicit ChannelSendRefused(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvelle::channels
