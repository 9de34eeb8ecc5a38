/*
 * Converts angles between degrees and radians without wrapping or clamping, so 540 degrees becomes
 * three pi.
 */
#pragma once

#include <numbers>

namespace orvelle {

inline double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

inline double degrees(double radiansValue) {
    return radiansValue * 180.0 / std::numbers::pi;
}

}  // namespace orvelle
