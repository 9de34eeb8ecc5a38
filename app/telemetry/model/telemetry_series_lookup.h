#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "telemetry/model/telemetry_raw_sample.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// The value of a time-sorted series at a time t in milliseconds. Every lookup shares one rule:
// at or before the first element's time the first element, at or after the last element's time
// the last one (both unchanged, keeping their own times); otherwise the two neighbours found by
// one binary search, interpolated linearly and stamped with t, unless they lie no more than
// 0.0001 ms apart, when the earlier one is taken unchanged. An empty list gives the kind's empty
// value. Pure functions over shared immutable lists: safe from any thread.

// Where t falls in a series: `lower` alone (f unused), or between `lower` and `upper` at fraction f.
struct SeriesBracket {
    std::size_t lower = 0;
    std::size_t upper = 0;
    double fraction = 0.0;
    bool interpolate() const { return upper != lower; }
};

// The binary search of the lookups over `count` elements (count > 0): lo = 0, hi = count - 1,
// halving while hi - lo > 1. Without `clampToEnds` the first/last shortcut is skipped and the
// bracket always names two neighbours when count >= 2 (the motion sampler wants the pair).
template <typename TimeOf>
SeriesBracket bracketSeries(std::size_t count, double timeMs, TimeOf timeOf, bool clampToEnds = true) {
    if (count == 1) {
        return {};
    }
    if (clampToEnds) {
        if (timeMs <= timeOf(0)) {
            return {};
        }
        if (timeMs >= timeOf(count - 1)) {
            return {count - 1, count - 1, 0.0};
        }
    }
    std::size_t lo = 0;
    std::size_t hi = count - 1;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (timeMs < timeOf(mid)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    const double span = timeOf(hi) - timeOf(lo);
    if (clampToEnds && !(span > 0.0001)) {
        return {lo, lo, 0.0};
    }
    return {lo, hi, (timeMs - timeOf(lo)) / span};
}

// A raw sample at t. Between two samples every component is interpolated over the longer of the
// two value lists (a shorter list repeats its last value); when only one of the two has values,
// its values are taken. Dates: both present interpolated, one present kept, else none. Empty
// stream: time 0, no values, no date.
TelemetryRawSample sampleRawStreamAt(const std::vector<TelemetryRawSample>& samples, double timeMs);

// Component `index` of sampleRawStreamAt(samples, t) when that sample has more than `index`
// values, else none; the same numbers without building the sample.
std::optional<double> rawComponentAt(const std::vector<TelemetryRawSample>& samples, double timeMs, std::size_t index);

// The track point at t (every number interpolated); none for an empty track.
std::optional<TelemetryTrackPoint> trackPointAt(const std::vector<TelemetryTrackPoint>& points, double timeMs);

// The tilt at t: pitch and roll interpolated, the source of the nearer sample (the upper one from
// half way). Empty series: time 0, pitch 0, roll 0, source none.
FourByFourTiltSample fourByFourTiltAt(const std::vector<FourByFourTiltSample>& samples, double timeMs);

// The heading at t in [0, 360), turning the short way round between two samples; 0 for an
// empty series.
double smoothedHeadingAt(const std::vector<SmoothedHeadingSample>& samples, double timeMs);

// `degrees` brought into [-180, 180] by whole turns.
double wrapDegreesToHalfTurn(double degrees);

}  // namespace orvelle
