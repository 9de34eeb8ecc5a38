/*
 * Counts cores from the calling thread's affinity mask, else from the standard library's hint.
 */
#include "media/process_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvelle::runner {

int ProcessCoreCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        return std::max(CPU_COUNT(&allowed), 1);
    }
    // The hint may be 0 when unknown; that becomes 1.
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

}  // namespace orvelle::runner
