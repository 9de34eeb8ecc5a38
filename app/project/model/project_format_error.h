#pragma once

#include <stdexcept>
#include <string>

namespace orvelle {

// The failure of reading a stored project: a document that is not a project, or a value of the
// wrong JSON type anywhere inside it. `what()` is the user-facing message ("Invalid project
// record"); `detail()` says what was wrong, for logs.
class ProjectFormatError : public std::runtime_error {
public:
    explicit ProjectFormatError(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}

    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

inline constexpr const char* kInvalidProjectRecordMessage = "Invalid project record";

}  // namespace orvelle
