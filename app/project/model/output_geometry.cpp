/*
 * Limits frame sides to even values within a fixed range and reduces angles to one turn.
 */
#include "project/model/output_geometry.h"

namespace orvelle {

namespace {

constexpr int64_t kMaximumDimension = 8192;

}  // namespace

int64_t evenOutputDimension(int64_t pixels) {
    if (pixels < 2) {
        return 2;
    }
    if (pixels > kMaximumDimension) {
        return kMaximumDimension;
    }
    return pixels % 2 == 0 ? pixels : pixels + 1;
}

int64_t normalizeRotation(int64_t degrees) {
    // A C++ remainder keeps the sign, so -90 stays -90 and becomes 270 once 360 is added; the
    // second remainder brings 90 + 360 back to 90.
    return ((degrees % 360) + 360) % 360;
}

}  // namespace orvelle
