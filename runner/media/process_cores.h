#pragma once

// How many cores this process may run on: its CPU affinity (a `taskset` or a container's share),
// not the machine's count. Work that spreads over threads sizes itself by it.

namespace orvelle::runner {

// At least 1.
int ProcessCoreCount();

}  // namespace orvelle::runner
