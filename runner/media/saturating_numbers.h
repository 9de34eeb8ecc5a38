#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Conversions of outside numbers that never reach an undefined conversion: out-of-range values
// stop at the type's limits.

namespace orvelle::runner {

// `value` (already rounded or truncated as the caller wants) as an int64; a NaN gives `nanValue`.
inline int64_t SaturatedInt64(double value, int64_t nanValue = 0) {
    if (std::isnan(value)) {
        return nanValue;
    }
    // 2^63 is exactly representable; every double strictly between the limits converts exactly.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

inline int32_t SaturatedInt32(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                                                  std::numeric_limits<int32_t>::max()));
}

// a + b without overflow.
inline int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

// a - b without overflow.
inline int64_t SaturatedSub(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return difference;
}

}  // namespace orvelle::runner
