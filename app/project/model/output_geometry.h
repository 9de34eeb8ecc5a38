#pragma once

#include <cstdint>

namespace orvelle {

// A frame side the H.264 encoders accept: below 2 gives 2, above 8192 gives 8192, an odd value is
// raised by 1.
int64_t evenOutputDimension(int64_t pixels);

// The angle in degrees reduced to 0..359 (negative angles count backwards).
int64_t normalizeRotation(int64_t degrees);

}  // namespace orvelle
