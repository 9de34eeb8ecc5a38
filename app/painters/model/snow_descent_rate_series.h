#pragma once

#include <memory>
#include <vector>

#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// The smoothed descent rate of a whole altitude track, sampled every 200 ms: built once per list
// and sampled by the descent rate painter at every frame. Immutable; shared as Ptr.
struct SnowDescentRateSeries {
    using Ptr = std::shared_ptr<const SnowDescentRateSeries>;

    std::vector<double> timesMs;
    std::vector<double> ratesFtPerSec;  // never negative
    double peakRate = 0.0;              // the largest smoothed rate, ft/s
    // What the series was built from, for the cache to tell a list changed in place.
    int64_t pointCount = 0;
    double firstTimeMs = 0.0;
    double lastTimeMs = 0.0;

    // [0] / [0], peak 0, built from nothing.
    static const Ptr& empty();
};

// The most samples a series holds; a longer span (a track with one bogus time decades off) is
// sampled with a wider step so that building ends at once. 48 hours at 200 ms.
inline constexpr int64_t kMaxDescentRateSamples = 48LL * 3600 * 5;

// Builds the series of a list of at least 2 points (fewer give the empty series).
SnowDescentRateSeries::Ptr buildDescentRateSeries(const std::vector<TelemetryAltitudePoint>& points);

// The series of this list object, from the cache while it still fits (same length and end times),
// else built and cached. Fewer than 2 points: the empty series, nothing cached. Safe from any
// thread (the cache has its own lock).
SnowDescentRateSeries::Ptr descentRateSeriesFor(const TelemetryAltitudePoints& points);

// How many list objects the cache holds series for (for tests).
std::size_t snowDescentRateSeriesCacheSize();

// The value of a series of times and values of equal length at t (ms): seriesValueAt's rule; 0 for
// an empty series.
double sampleSeriesAt(const std::vector<double>& timesMs, const std::vector<double>& values, double timeMs);

}  // namespace orvelle
