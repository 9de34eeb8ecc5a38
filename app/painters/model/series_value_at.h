#pragma once

#include <cmath>
#include <cstddef>

#include "core/clamp.h"
#include "telemetry/model/telemetry_series_lookup.h"

namespace orvelle {

// The value of a time-ordered list at a time t (ms), the one rule the painters sample their tracks
// and derived series by: at or before the first time the first value, at or after the last time
// the last value; otherwise the two neighbours found by one binary search, interpolated linearly
// with the fraction kept in [0, 1], unless their times lie less than `minimumGapMs` apart, when the
// earlier value is taken. A time that is not a number gives the first value. `count` must be > 0.
template <typename TimeOf, typename ValueOf>
double seriesValueAt(std::size_t count, double timeMs, TimeOf timeOf, ValueOf valueOf, double minimumGapMs = 0.001) {
    if (count == 1 || !(timeMs > timeOf(0))) {
        return valueOf(0);
    }
    if (timeMs >= timeOf(count - 1)) {
        return valueOf(count - 1);
    }
    const SeriesBracket bracket = bracketSeries(count, timeMs, timeOf, false);
    const double lowerTime = timeOf(bracket.lower);
    const double span = timeOf(bracket.upper) - lowerTime;
    const double lower = valueOf(bracket.lower);
    if (!(span >= minimumGapMs)) {
        return lower;
    }
    const double fraction = clampDouble((timeMs - lowerTime) / span, 0.0, 1.0);
    // Weighted this way round, two huge values of opposite sign never overflow to infinity.
    return lower * (1.0 - fraction) + valueOf(bracket.upper) * fraction;
}

}  // namespace orvelle
