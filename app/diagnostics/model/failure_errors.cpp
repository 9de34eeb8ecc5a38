#include "diagnostics/model/failure_errors.h"

#include <cstring>

namespace orvelle {

FileSystemError::FileSystemError(const std::string& message, std::string path, std::optional<int64_t> osError)
    : std::runtime_error(message), path_(std::move(path)), osError_(osError) {}

FileSystemError FileSystemError::fromErrno(const std::string& message, const std::string& path, int errorNumber) {
    return FileSystemError(message + ": " + std::strerror(errorNumber), path, errorNumber);
}

NetworkError::NetworkError(const std::string& message, std::optional<int64_t> osError)
    : std::runtime_error(message), osError_(osError) {}

ProcessStartError::ProcessStartError(const std::string& message, int64_t osError)
    : std::runtime_error(message), osError_(osError) {}

UiUnresponsive::UiUnresponsive() : std::runtime_error("UI unresponsive") {}

}  // namespace orvelle
