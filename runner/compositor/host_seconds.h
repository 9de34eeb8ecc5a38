#pragma once

#include <functional>

namespace orvelle::runner {

// The monotonic clock every native timing decision uses (stall detection, position publishing,
// the session clocks), in seconds. Never goes back; unrelated to the wall clock.
double HostSeconds();

// A source of host seconds, so tests can drive time by hand.
using HostSecondsSource = std::function<double()>;

}  // namespace orvelle::runner
