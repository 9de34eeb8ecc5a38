/*
 * Reads CLOCK_MONOTONIC and folds its seconds and nanoseconds into one double of seconds.
 */
#include "compositor/host_seconds.h"

#include <time.h>

namespace orvelle::runner {

double HostSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace orvelle::runner
