/*
 * Joins the caller's message and the strerror text into what(), while the number itself stays
 * available through osError() and the path through path().
 */
#include "core/file_system_error.h"

#include <cstring>

namespace orvelle {

FileSystemError::FileSystemError(const std::string& message, std::string path, std::optional<int64_t> osError)
    : std::runtime_error(message), path_(std::move(path)), osError_(osError) {}

FileSystemError FileSystemError::fromErrno(const std::string& message, const std::string& path, int errorNumber) {
    return FileSystemError(message + ": " + std::strerror(errorNumber), path, errorNumber);
}

}  // namespace orvelle
