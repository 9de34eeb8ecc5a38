#pragma once

#include <cmath>

namespace orvelle {

// Keyframe order by source time. A NaN time (a stored "nan" text reads as one) sorts after every
// number, so the order stays a strict weak ordering that sorting can rely on.
inline bool sourceTimeBefore(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

}  // namespace orvelle
