/*
 * Builds the errors that carry more than a message: the text goes to std::runtime_error, an OS
 * code is stored beside it.
 */
#include "diagnostics/model/failure_errors.h"

namespace orvelle {

NetworkError::NetworkError(const std::string& message, std::optional<int64_t> osError)
    : std::runtime_error(message), osError_(osError) {}

ProcessStartError::ProcessStartError(const std::string& message, int64_t osError)
    : std::runtime_error(message), osError_(osError) {}

UiUnresponsive::UiUnresponsive() : std::runtime_error("UI unresponsive") {}

}  // namespace orvelle
