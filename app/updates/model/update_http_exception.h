#pragma once

#include <stdexcept>
#include <string>

#include "diagnostics/model/diagnostic_failure.h"

namespace orvelle {

// The update service answered with a status outside 200 to 299.
class UpdateHttpException : public std::runtime_error, public DiagnosticHttpStatus {
public:
    explicit UpdateHttpException(int statusCode)
        : std::runtime_error("Update service returned HTTP " + std::to_string(statusCode) + ". Please try again."),
          statusCode_(statusCode) {}

    int statusCode() const override { return statusCode_; }

private:
    int statusCode_;
};

}  // namespace orvelle
