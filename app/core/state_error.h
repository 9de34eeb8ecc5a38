#pragma once

#include <stdexcept>
#include <string>

namespace orvelle {

// An operation was called in a state that does not allow it ("Cannot start subprocess while app is
// shutting down"). The message is the whole user-facing text.
class StateError : public std::runtime_error {
public:
    explicit StateError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvelle
