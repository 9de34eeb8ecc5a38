#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvelle {

// `value` kept in [low, high]: below gives low, above gives high. A NaN value gives high, and so
// do crossed bounds (low > high), which std::clamp would leave undefined.
inline double clampDouble(double value, double low, double high) {
    if (std::isnan(value)) {
        return high;
    }
    return std::min(std::max(value, low), high);
}

// `value`, or 0 when it is NaN or infinite: for numbers read from files and settings that a
// drawing or a sum must never see as non-finite.
inline double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// A double as a 64-bit integer: a fraction is cut toward zero, values at or beyond the ends of
// the range saturate, NaN gives 0. Round or truncate first to choose how fractions go.
inline int64_t saturatingInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// a + b and a - b, or none when the result leaves the 64-bit range (never a wrapped value).
inline std::optional<int64_t> checkedSumInt64(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::nullopt : std::optional<int64_t>(sum);
}

inline std::optional<int64_t> checkedDifferenceInt64(int64_t a, int64_t b) {
    int64_t difference = 0;
    return __builtin_sub_overflow(a, b, &difference) ? std::nullopt : std::optional<int64_t>(difference);
}

// 64-bit integer arithmetic that saturates at the ends of the range instead of overflowing.
inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

inline int64_t saturatingSubtract(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return difference;
}

inline int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return product;
}

}  // namespace orvelle
