#pragma once

#include <algorithm>
#include <cmath>

namespace orvelle {

// `value` kept in [low, high]: below gives low, above gives high. A NaN value gives high, and so
// do crossed bounds (low > high), which std::clamp would leave undefined.
inline double clampDouble(double value, double low, double high) {
    if (std::isnan(value)) {
        return high;
    }
    return std::min(std::max(value, low), high);
}

}  // namespace orvelle
