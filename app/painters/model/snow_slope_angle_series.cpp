/*
 * Derives a smoothed downhill slope angle from a distance track and an altitude track, and caches
 * it per pair of list objects. buildSlopeAngleSeries works over the time both tracks share: a
 * first pass computes a raw angle per sample, or none where the movement is too small, and a
 * second pass removes spikes, limits jumps and smooths. slopeAngleSeriesFor keeps the results in
 * two levels, by track and then by altitude list, and checks a cached series against both lists
 * before reusing it. The cache is used only under its mutex, and building happens outside it.
 */
#include "painters/model/snow_slope_angle_series.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include "core/weak_key_map.h"
#include "painters/model/series_value_at.h"

namespace orvelle {

namespace {

constexpr double kSlopeStepMs = 500.0;
// Applied on both sides of a sample, so each angle compares positions 4 seconds apart.
constexpr double kSlopeHalfWindowMs = 2000.0;
constexpr double kAltitudeSpreadMs = 450.0;
constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// Altitude lists under one track list: held strongly, so an address here is never reused while
// the entry lives.
struct AltitudeEntry {
    // This strong reference is what makes the raw address in InnerMap a reliable key; without it a
    // new list could be allocated at the old address and find the wrong entry.
    TelemetryAltitudePoints list;
    SnowSlopeAngleSeries::Ptr series;
};
using InnerMap = std::map<const std::vector<TelemetryAltitudePoint>*, AltitudeEntry>;

struct SlopeAngleCache {
    std::mutex mutex;  // guards byTrack
    WeakKeyMap<const std::vector<TelemetryTrackPoint>, InnerMap> byTrack;
};

SlopeAngleCache& snowSlopeAngleSeriesCache() {
    static SlopeAngleCache cache;
    return cache;
}

// Needs at least one point, as seriesValueAt does; both callers return 0 for an empty list first.
template <typename Point, typename ValueOf>
double valueAt(const std::vector<Point>& points, double timeMs, ValueOf valueOf) {
    return seriesValueAt(
        points.size(), timeMs, [&](std::size_t i) { return points[i].ctsMs; },
        [&](std::size_t i) { return valueOf(points[i]); });
}

// Both lists must be non-empty. The values stored here are the ones seriesFitsTracks compares, so
// the two functions have to change together.
void recordInputs(SnowSlopeAngleSeries& series, const std::vector<TelemetryTrackPoint>& track,
                  const std::vector<TelemetryAltitudePoint>& altitude) {
    series.trackPointCount = static_cast<int64_t>(track.size());
    series.firstTrackTimeMs = track.front().ctsMs;
    series.lastTrackTimeMs = track.back().ctsMs;
    series.lastOdometerMiles = track.back().odometerMiles;
    series.altitudePointCount = static_cast<int64_t>(altitude.size());
    series.firstAltitudeTimeMs = altitude.front().ctsMs;
    series.lastAltitudeTimeMs = altitude.back().ctsMs;
    series.lastAltitudeFt = altitude.back().altitudeFt;
}

// The median without sorting: for 10, 40, 12 the inner minimum is min(40, 12) = 12 and the result
// is max(10, 12) = 12, so the lone 40 is dropped.
double middleOfThree(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// A difference that is not a number is a mismatch.
bool within(double a, double b, double tolerance) {
    return std::abs(a - b) < tolerance;
}

}  // namespace

const SnowSlopeAngleSeries::Ptr& SnowSlopeAngleSeries::empty() {
    static const Ptr series = [] {
        auto built = std::make_shared<SnowSlopeAngleSeries>();
        built->timesMs = {0.0};
        built->anglesDeg = {0.0};
        return Ptr(std::move(built));
    }();
    return series;
}

double distanceMetresAt(const std::vector<TelemetryTrackPoint>& points, double timeMs) {
    if (points.empty()) {
        return 0.0;
    }
    // The odometer is interpolated in miles and converted once: 0.5 miles gives 804.672 m. Times
    // outside the track read its first or last value.
    return valueAt(points, timeMs, [](const TelemetryTrackPoint& p) { return p.odometerMiles; }) * kMetresPerMile;
}

double altitudeMetresAt(const std::vector<TelemetryAltitudePoint>& points, double timeMs) {
    if (points.empty()) {
        return 0.0;
    }
    return valueAt(points, timeMs, [](const TelemetryAltitudePoint& p) { return p.altitudeFt; }) * kMetresPerFoot;
}

SnowSlopeAngleSeries::Ptr buildSlopeAngleSeries(const std::vector<TelemetryTrackPoint>& trackPoints,
                                                const std::vector<TelemetryAltitudePoint>& altitudePoints) {
    if (trackPoints.size() < 2 || altitudePoints.size() < 2) {
        return SnowSlopeAngleSeries::empty();
    }
    auto series = std::make_shared<SnowSlopeAngleSeries>();
    // Done before the overlap is checked, so two tracks without a usable overlap still yield a
    // series the cache accepts next time.
    recordInputs(*series, trackPoints, altitudePoints);
    // Only the shared time is sampled: tracks covering 0 to 60000 ms and 5000 to 70000 ms give
    // 5000 to 60000 ms. Disjoint tracks make the span negative and end in the single zero sample
    // below.
    const double start = std::max(trackPoints.front().ctsMs, altitudePoints.front().ctsMs);
    const double end = std::min(trackPoints.back().ctsMs, altitudePoints.back().ctsMs);
    const double span = end - start;
    if (!(span >= 1.0) || !std::isfinite(span)) {
        series->timesMs = {0.0};
        series->anglesDeg = {0.0};
        return series;
    }
    // Counted with an integer and capped: a bogus time decades off widens the step instead of
    // asking for billions of samples.
    const double step = std::max(kSlopeStepMs, span / static_cast<double>(kMaxSlopeAngleSamples - 1));
    // The span is at least 1 ms here, so there is at least one sample. A span of 10000 ms at a 500
    // ms step gives 21, both ends included.
    const int64_t count =
        std::min<int64_t>(kMaxSlopeAngleSamples, static_cast<int64_t>(std::floor((span + 0.0001) / step)) + 1);
    std::vector<std::optional<double>> raw;
    raw.reserve(static_cast<std::size_t>(count));
    series->timesMs.reserve(static_cast<std::size_t>(count));
    // Averages three readings 450 ms apart, so one noisy altitude shifts the drop by only a part
    // of its error.
    auto meanAltitude = [&](double at) {
        return (altitudeMetresAt(altitudePoints, at - kAltitudeSpreadMs) + altitudeMetresAt(altitudePoints, at) +
                altitudeMetresAt(altitudePoints, at + kAltitudeSpreadMs)) /
               3.0;
    };
    for (int64_t i = 0; i < count; ++i) {
        const double t = start + static_cast<double>(i) * step;
        // Rounding in the multiplication can carry the last sample past the end. The first sample
        // is the start itself and always passes, so the series is never left empty.
        if (!(t <= end + 0.0001)) {
            break;
        }
        const double a = t - kSlopeHalfWindowMs;
        const double b = t + kSlopeHalfWindowMs;
        // Zero comes first on purpose: std::max returns its first argument when the comparison
        // with a NaN is false, so an unusable distance becomes a run of 0 and gives no angle. An
        // odometer that goes backwards also counts as 0.
        const double run = std::max(0.0, distanceMetresAt(trackPoints, b) - distanceMetresAt(trackPoints, a));
        const double lost = meanAltitude(a) - meanAltitude(b);
        const double drop = lost > 0.0 ? lost : 0.0;
        std::optional<double> angle;
        // Below 12 m of travel or 0.6 m of descent in the window the ratio says little, so the
        // sample stays without an angle; standing still, level ground and climbs all end up here.
        // A run of 40 m with a drop of 10 m gives atan2(10, 40), about 14 degrees. Anything
        // steeper than 60 degrees is cut to 60.
        if (run >= 12.0 && drop >= 0.6) {
            const double degrees = std::atan2(drop, run) * kRadiansToDegrees;
            angle = std::min(std::max(degrees, 0.0), 60.0);
        }
        series->timesMs.push_back(t);
        raw.push_back(angle);
    }

    series->anglesDeg.reserve(raw.size());
    bool hasPrevious = false;
    double previous = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!raw[i]) {
            // A gap repeats the last smoothed angle, or 0 before the first one. The stored
            // previous value is left alone, so smoothing resumes from it after the gap.
            series->anglesDeg.push_back(hasPrevious ? previous : 0.0);
            continue;
        }
        const double here = *raw[i];
        // A missing neighbour is replaced by the sample itself, which then is the median. Spikes
        // are therefore removed only where both neighbours have an angle.
        const double left = i > 0 && raw[i - 1] ? *raw[i - 1] : here;
        const double right = i + 1 < raw.size() && raw[i + 1] ? *raw[i + 1] : here;
        double m = middleOfThree(left, here, right);
        double value = m;
        if (hasPrevious) {
            // The limit applies before smoothing: from 10 degrees, a median of 30 is cut to 15.5
            // and the output is 0.2 * 15.5 + 0.8 * 10 = 11.1. One step thus moves the output by at
            // most 1.1 degrees. The first angle has nothing to be limited against and is taken
            // whole.
            if (std::abs(m - previous) > 5.5) {
                m = m > previous ? previous + 5.5 : previous - 5.5;
            }
            value = 0.2 * m + 0.8 * previous;
        }
        series->anglesDeg.push_back(value);
        hasPrevious = true;
        previous = value;
    }
    for (const double angle : series->anglesDeg) {
        peak = std::max(peak, angle);
    }
    series->peakAngleDeg = peak;
    return series;
}

bool seriesFitsTracks(const SnowSlopeAngleSeries& series, const std::vector<TelemetryTrackPoint>& trackPoints,
                      const std::vector<TelemetryAltitudePoint>& altitudePoints) {
    if (series.trackPointCount != static_cast<int64_t>(trackPoints.size()) ||
        series.altitudePointCount != static_cast<int64_t>(altitudePoints.size())) {
        return false;
    }
    // The counts already match, and an empty list has no first or last entry to compare.
    if (trackPoints.empty() || altitudePoints.empty()) {
        return true;
    }
    return within(trackPoints.front().ctsMs, series.firstTrackTimeMs, 0.001) &&
           within(trackPoints.back().ctsMs, series.lastTrackTimeMs, 0.001) &&
           within(trackPoints.back().odometerMiles, series.lastOdometerMiles, 0.000001) &&
           within(altitudePoints.front().ctsMs, series.firstAltitudeTimeMs, 0.001) &&
           within(altitudePoints.back().ctsMs, series.lastAltitudeTimeMs, 0.001) &&
           within(altitudePoints.back().altitudeFt, series.lastAltitudeFt, 0.001);
}

SnowSlopeAngleSeries::Ptr slopeAngleSeriesFor(const TelemetryTrackPoints& trackPoints,
                                              const TelemetryAltitudePoints& altitudePoints) {
    if (!trackPoints || !altitudePoints || trackPoints->size() < 2 || altitudePoints->size() < 2) {
        return SnowSlopeAngleSeries::empty();
    }
    SlopeAngleCache& cache = snowSlopeAngleSeriesCache();
    {
        std::lock_guard lock(cache.mutex);
        InnerMap* inner = cache.byTrack.find(trackPoints);
        if (!inner) {
            // The track gets its inner map even before a series exists, so the cache size can
            // count a track whose series is still being built.
            inner = &cache.byTrack.insertOrAssign(trackPoints, InnerMap{});
        }
        const auto found = inner->find(altitudePoints.get());
        if (found != inner->end() && seriesFitsTracks(*found->second.series, *trackPoints, *altitudePoints)) {
            return found->second.series;
        }
    }
    SnowSlopeAngleSeries::Ptr built = buildSlopeAngleSeries(*trackPoints, *altitudePoints);
    std::lock_guard lock(cache.mutex);
    // Looked up again because the map may have changed while the lock was released, which would
    // leave the earlier pointer stale. The assignment below replaces a series that no longer fits,
    // so each altitude list has one entry per track.
    InnerMap* inner = cache.byTrack.find(trackPoints);
    if (!inner) {
        inner = &cache.byTrack.insertOrAssign(trackPoints, InnerMap{});
    }
    (*inner)[altitudePoints.get()] = AltitudeEntry{altitudePoints, built};
    return built;
}

std::size_t snowSlopeAngleSeriesCacheSize() {
    SlopeAngleCache& cache = snowSlopeAngleSeriesCache();
    std::lock_guard lock(cache.mutex);
    // Counts track lists, not series; one track may hold several, one for each altitude list.
    return cache.byTrack.size();
}

std::size_t snowSlopeAngleSeriesCacheSizeFor(const TelemetryTrackPoints& trackPoints) {
    SlopeAngleCache& cache = snowSlopeAngleSeriesCache();
    std::lock_guard lock(cache.mutex);
    // A null track is never looked up and counts as 0, like a track the cache does not know.
    const InnerMap* inner = trackPoints ? cache.byTrack.find(trackPoints) : nullptr;
    return inner ? inner->size() : 0;
}

}  // namespace orvelle
