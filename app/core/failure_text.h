#pragma once

#include <QString>

#include <exception>

namespace orvelle {

// The message of a failure as the user reads it: the exception's own text, or "Unknown error"
// for something that is not a std::exception.
QString failureText(const std::exception_ptr& failure);

}  // namespace orvelle
