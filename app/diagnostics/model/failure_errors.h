#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/file_system_error.h"

namespace orvelle {

// The general kinds of error that failure reports recognise by type (failureDetailTags). Any
// area may throw them or derive from them; a message is for logs and the user, never for
// reports, which carry only the kind and the OS error code. FileSystemError, which the shared
// file helpers throw, lives with them in core/file_system_error.h.

// A connection failed (refused, reset, unreachable, host not found).
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(const std::string& message, std::optional<int64_t> osError = std::nullopt);
    std::optional<int64_t> osError() const { return osError_; }

private:
    std::optional<int64_t> osError_;
};

// The TLS handshake failed (untrusted certificate, protocol error).
class TlsHandshakeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A child process could not be started; `osError` is the errno of the failed start.
class ProcessStartError : public std::runtime_error {
public:
    ProcessStartError(const std::string& message, int64_t osError);
    int64_t osError() const { return osError_; }

private:
    int64_t osError_;
};

// An operation ran past its time limit.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text or data could not be parsed. nlohmann::json::parse_error is recognised as this kind too.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error object of UI stall reports; it carries nothing.
class UiUnresponsive : public std::runtime_error {
public:
    UiUnresponsive();
};

}  // namespace orvelle
