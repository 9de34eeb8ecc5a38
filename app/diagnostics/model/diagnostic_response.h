#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// What the crash-report service answered to one report: its HTTP status (0 when no answer came:
// an error or a time-out) and how long it asks the application to wait before the next report.
struct DiagnosticResponse {
    int statusCode = 0;
    std::optional<std::chrono::seconds> retryAfter;  // 1 s to 86400 s when set

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // Answers no retry of the same report could change.
    bool isPermanentRejection() const { return statusCode == 400 || statusCode == 413 || statusCode == 422; }
};

// Header values longer than this are not read: an answer's headers are outside bytes.
inline constexpr std::size_t diagnosticHeaderValueLimit = 4096;

// The wait an answer asks for, from its status and its "retry-after" and "x-sentry-rate-limits"
// values (none for an absent header): the largest of the rate limits that apply to error events
// and of "retry-after" (seconds or an HTTP date, measured from `nowMs`, Unix milliseconds; 60 s
// when a 429 or the header cannot be read), limited to 1 s ... 86400 s; none when nothing asks
// for a positive wait. Never throws.
std::optional<std::chrono::seconds> diagnosticRetryDelay(int statusCode, std::optional<std::string_view> retryAfter,
                                                         std::optional<std::string_view> rateLimits, int64_t nowMs);

}  // namespace orvelle
