#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvelle {

// A file-system operation failed: message, the path it concerned, and the OS error (errno)
// when there was one. The failure reports recognise it by type (diagnostics'
// failureDetailTags), as they do std::filesystem::filesystem_error; a message is for logs and
// the user, never for reports, which carry only the kind and the OS error code.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const std::string& message, std::string path, std::optional<int64_t> osError = std::nullopt);

    // From the current errno: "message: strerror" with the code kept.
    static FileSystemError fromErrno(const std::string& message, const std::string& path, int errorNumber);

    const std::string& path() const { return path_; }
    std::optional<int64_t> osError() const { return osError_; }

private:
    std::string path_;
    std::optional<int64_t> osError_;
};

}  // namespace orvelle
