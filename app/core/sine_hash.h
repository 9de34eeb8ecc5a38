#pragma once

#include <cmath>

namespace orvelle {

// y − floor(y), in [0, 1). A value that is not finite gives 0, so a hostile time cannot carry a
// NaN into the coordinates a phase positions.
inline double fract(double y) {
    if (!std::isfinite(y)) {
        return 0.0;
    }
    const double f = y - std::floor(y);
    return f < 1.0 ? f : 0.0;
}

// The shader-style pseudo-random number fract(sin(12.9898·a + 78.233·b) × 43758.5453): a value in
// [0, 1) that depends only on its inputs, so a scatter drawn from it is the same on every frame
// with the same inputs. The constants are part of the pictures (goldens depend on them).
inline double sineHash(double a, double b) {
    return fract(std::sin(12.9898 * a + 78.233 * b) * 43758.5453);
}

}  // namespace orvelle
