/*
 * Derives a smoothed descent rate from an altitude track and caches it per list object.
 * buildDescentRateSeries samples the track at even steps, takes the altitude lost across a window
 * around each sample, then smooths the rates in time order and records the peak.
 * descentRateSeriesFor looks in the cache first and builds only when no fitting series is there.
 * The cache is shared by all threads and is touched only under its mutex, while finished series
 * are immutable and can be read without it.
 */
#include "painters/model/snow_descent_rate_series.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/weak_key_map.h"
#include "painters/model/series_value_at.h"
#include "painters/model/snow_telemetry_math.h"

namespace orvelle {

namespace {

constexpr double kDescentStepMs = 200.0;
constexpr double kDescentHalfWindowMs = 1250.0;

// The process-wide cache of series by altitude list object.
struct DescentRateCache {
    std::mutex mutex;  // guards series
    WeakKeyMap<const std::vector<TelemetryAltitudePoint>, SnowDescentRateSeries::Ptr> series;
};

DescentRateCache& snowDescentRateSeriesCache() {
    static DescentRateCache cache;
    return cache;
}

// Needs a non-empty list, which the caller's two-point minimum ensures. An end time that is not
// finite never matches, because the difference is then not below the tolerance.
bool fits(const SnowDescentRateSeries& series, const std::vector<TelemetryAltitudePoint>& points) {
    return series.pointCount == static_cast<int64_t>(points.size()) &&
           std::abs(points.front().ctsMs - series.firstTimeMs) < 0.001 &&
           std::abs(points.back().ctsMs - series.lastTimeMs) < 0.001;
}

}  // namespace

const SnowDescentRateSeries::Ptr& SnowDescentRateSeries::empty() {
    // One zero sample instead of empty vectors, so a reader finds a value at any time. The same
    // object is handed out on every call, so identity comparisons see no change.
    static const Ptr series = [] {
        auto built = std::make_shared<SnowDescentRateSeries>();
        built->timesMs = {0.0};
        built->ratesFtPerSec = {0.0};
        return Ptr(std::move(built));
    }();
    return series;
}

SnowDescentRateSeries::Ptr buildDescentRateSeries(const std::vector<TelemetryAltitudePoint>& points) {
    if (points.size() < 2) {
        return SnowDescentRateSeries::empty();
    }
    auto series = std::make_shared<SnowDescentRateSeries>();
    const double a = points.front().ctsMs;
    const double b = points.back().ctsMs;
    // Recorded before the early return below, so that even a track too short to sample leaves a
    // series the cache can recognise.
    series->pointCount = static_cast<int64_t>(points.size());
    series->firstTimeMs = a;
    series->lastTimeMs = b;
    const double span = b - a;
    // A span that is not finite cannot be sampled; it reads like a track of one instant.
    if (!(std::abs(span) >= 1.0) || !std::isfinite(span)) {
        series->timesMs = {0.0};
        series->ratesFtPerSec = {0.0};
        return series;
    }
    // Counted with an integer: adding 200 to a time near 1e17 would not move it.
    const double step = std::max(kDescentStepMs, span / static_cast<double>(kMaxDescentRateSamples - 1));
    // A span of 1000 ms at a 200 ms step gives floor(5.0000005) + 1 = 6 samples, both ends
    // included; the small addition keeps rounding from losing the last one. A last time before the
    // first gives 0, and the fallback after the loop then supplies a single zero sample.
    const int64_t count = span > 0.0 ? std::min<int64_t>(kMaxDescentRateSamples,
                                                         static_cast<int64_t>(std::floor((span + 0.0001) / step)) + 1)
                                     : 0;
    series->timesMs.reserve(static_cast<std::size_t>(std::max<int64_t>(count, 1)));
    series->ratesFtPerSec.reserve(static_cast<std::size_t>(std::max<int64_t>(count, 1)));
    std::vector<double> rates;
    rates.reserve(series->timesMs.capacity());
    for (int64_t i = 0; i < count; ++i) {
        const double e = a + static_cast<double>(i) * step;
        if (!(e <= b + 0.0001)) {
            break;
        }
        // The window is 1250 ms each way, 2.5 seconds in all, so dividing by 2.5 gives feet per
        // second: 1000 ft before and 950 ft after is 20 ft/s.
        const double loss =
            (altitudeAtOrZero(points, e - kDescentHalfWindowMs) - altitudeAtOrZero(points, e + kDescentHalfWindowMs)) / 2.5;
        series->timesMs.push_back(e);
        rates.push_back(loss > 0.0 ? loss : 0.0);  // a climb, or no number, counts as 0
    }
    if (rates.empty()) {
        series->timesMs.push_back(a);
        rates.push_back(0.0);
    }
    // Each output takes a quarter of the new rate and three quarters of the last output: rates 0,
    // 20, 20 become 0, 5, 8.75. The peak is taken from these smoothed values, so it matches what
    // the series can show.
    double smoothed = rates.front();
    double peak = smoothed;
    series->ratesFtPerSec.push_back(smoothed);
    for (std::size_t i = 1; i < rates.size(); ++i) {
        smoothed = 0.25 * rates[i] + 0.75 * smoothed;
        series->ratesFtPerSec.push_back(smoothed);
        peak = std::max(peak, smoothed);
    }
    series->peakRate = peak;
    return series;
}

SnowDescentRateSeries::Ptr descentRateSeriesFor(const TelemetryAltitudePoints& points) {
    if (!points || points->size() < 2) {
        return SnowDescentRateSeries::empty();
    }
    DescentRateCache& cache = snowDescentRateSeriesCache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto* cached = cache.series.find(points); cached && fits(**cached, *points)) {
            // The pointer is copied while the lock is still held; the map slot it comes from may
            // change once the lock is released.
            return *cached;
        }
    }
    // Built outside the lock: another thread asking for another list need not wait.
    SnowDescentRateSeries::Ptr built = buildDescentRateSeries(*points);
    // Two threads may have built the same list at once; the later insert replaces the earlier, and
    // each caller keeps a valid series of its own.
    std::lock_guard lock(cache.mutex);
    cache.series.insertOrAssign(points, built);
    return built;
}

std::size_t snowDescentRateSeriesCacheSize() {
    DescentRateCache& cache = snowDescentRateSeriesCache();
    std::lock_guard lock(cache.mutex);
    return cache.series.size();
}

double sampleSeriesAt(const std::vector<double>& timesMs, const std::vector<double>& values, double timeMs) {
    // The shorter length bounds the reads, so vectors of unequal length are never read past their
    // end.
    const std::size_t count = std::min(timesMs.size(), values.size());
    if (count == 0) {
        return 0.0;
    }
    return seriesValueAt(
        count, timeMs, [&](std::size_t i) { return timesMs[i]; }, [&](std::size_t i) { return values[i]; });
}

}  // namespace orvelle
