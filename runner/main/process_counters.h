#pragma once

#include <cstdint>
#include <optional>

namespace orvelle::runner {

// What the session record tells about this process's resources. A counter the system does not
// give is absent rather than zero.
struct ProcessCounters {
    std::optional<uint64_t> privateBytes;     // private memory, resident or swapped out
    std::optional<uint64_t> workingSetBytes;  // resident memory
    std::optional<uint64_t> handleCount;      // open file descriptors
};

ProcessCounters readOwnProcessCounters();

// True when no process with this id can be running now: it has exited (and was reaped), or the
// number is not a usable process id at all. A process that exists but belongs to another user
// counts as running.
bool processHasEnded(uint64_t processId);

}  // namespace orvelle::runner
