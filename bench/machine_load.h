#pragma once

#include <cstdlib>

// The machine's one-minute load average, printed beside a figure: on a shared machine a missed goal
// means little without it.

namespace orvelle::bench {

inline double oneMinuteLoad() {
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace orvelle::bench
