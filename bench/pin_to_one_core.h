#pragma once

#include <sched.h>

#include <algorithm>

namespace orvelle {

// Keeps the calling thread on the core it runs on, so figures do not depend on where the
// scheduler moves it.
inline void pinToOneCore() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    sched_setaffinity(0, sizeof(one), &one);
}

}  // namespace orvelle
