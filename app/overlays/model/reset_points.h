#pragma once

#include <vector>

namespace orvelle {

// Reset points of the trip and endurance gauges (ms on the GPS track clock), made to satisfy the
// reset-point rule: non-finite values become 0 and negative ones are raised to 0, the list is
// sorted, and a point is kept only when it lies more than 0.5 ms after the last point kept.
std::vector<double> normalizedResetPoints(std::vector<double> points);

}  // namespace orvelle
