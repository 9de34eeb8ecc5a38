#pragma once

#include <stdexcept>

namespace orvelle {

// The exception of work stopped through its WorkCancellation (util/model/work_cancellation.h).
// Crash reporting ignores it, which is why it sits below both.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("Work was cancelled") {}
};

}  // namespace orvelle
