#pragma once

#include <stdexcept>

namespace orvelle {

// The error object of the crash report of a registered child that exited with a non-zero code.
// It carries nothing: the exit code travels as the report's exit code.
class ChildProcessFailure : public std::runtime_error {
public:
    ChildProcessFailure() : std::runtime_error("Child process failed") {}
};

}  // namespace orvelle
