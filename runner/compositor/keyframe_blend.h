#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

// Where a time falls among keyframes sorted by time, for the flat crops and the 360 viewports: at
// or before the first and at or after the last, that keyframe; between neighbours, the later
// keyframe's interpolation ("linear", "hold", any other text eases with smoothstep) and the
// earlier one's lockAfter decide how far from the earlier value towards the later one it is.

namespace orvelle::runner {

// c * c * (3 - 2c) of u clamped to 0..1.
inline double ClampedSmoothstep(double u) {
    const double c = std::clamp(u, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

struct KeyframeBlend {
    std::size_t from = 0;
    std::size_t to = 0;
    // The share of the way from `from` to `to`; `from` == `to` when one keyframe holds alone.
    double f = 0.0;
};

// None without keyframes. `time` reads a keyframe's time in the unit of `at`.
template <class Keyframe, class TimeOf>
std::optional<KeyframeBlend> KeyframeBlendAt(const std::vector<Keyframe>& keys, double at, TimeOf time) {
    if (keys.empty()) {
        return std::nullopt;
    }
    const std::size_t last = keys.size() - 1;
    if (!(at > time(keys.front()))) {
        return KeyframeBlend{0, 0, 0.0};
    }
    if (at >= time(keys.back())) {
        return KeyframeBlend{last, last, 0.0};
    }
    for (std::size_t i = 0; i < last; ++i) {
        const double from = time(keys[i]);
        const double to = time(keys[i + 1]);
        if (!(from <= at && at <= to)) {
            continue;
        }
        const double u = to - from > 0.0 ? (at - from) / (to - from) : 0.0;
        if (keys[i].lockAfter || keys[i + 1].interpolation == "hold") {
            const std::size_t held = u >= 1.0 ? i + 1 : i;
            return KeyframeBlend{held, held, 0.0};
        }
        return KeyframeBlend{i, i + 1,
                             keys[i + 1].interpolation == "linear" ? std::clamp(u, 0.0, 1.0) : ClampedSmoothstep(u)};
    }
    // Keyframes out of order that never enclose the time: the last one holds.
    return KeyframeBlend{last, last, 0.0};
}

}  // namespace orvelle::runner
