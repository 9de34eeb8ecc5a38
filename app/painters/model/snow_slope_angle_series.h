#pragma once

#include <memory>
#include <vector>

#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// The slope angle of a run over time, from the distance travelled along the GPS track and the
// height lost on the altitude track in a 4 s window, sampled every 500 ms, median-filtered, rate
// limited and blended. Immutable; shared as Ptr.
struct SnowSlopeAngleSeries {
    using Ptr = std::shared_ptr<const SnowSlopeAngleSeries>;

    std::vector<double> timesMs;
    std::vector<double> anglesDeg;  // 0..60
    double peakAngleDeg = 0.0;
    // The record of the lists it was built from, which the cache checks.
    int64_t trackPointCount = 0;
    double firstTrackTimeMs = 0.0;
    double lastTrackTimeMs = 0.0;
    double lastOdometerMiles = 0.0;
    int64_t altitudePointCount = 0;
    double firstAltitudeTimeMs = 0.0;
    double lastAltitudeTimeMs = 0.0;
    double lastAltitudeFt = 0.0;

    // One sample (0 ms, 0°), built from nothing.
    static const Ptr& empty();
};

// The most samples a series holds (48 hours at 500 ms); a longer overlap is sampled more coarsely.
inline constexpr int64_t kMaxSlopeAngleSamples = 48LL * 3600 * 2;

// The distance travelled at t along a track of at least 2 points, in metres.
double distanceMetresAt(const std::vector<TelemetryTrackPoint>& points, double timeMs);
// The altitude at t on a track of at least 2 points, in metres.
double altitudeMetresAt(const std::vector<TelemetryAltitudePoint>& points, double timeMs);

// Builds the series of two lists of at least 2 points each (fewer give the empty series).
SnowSlopeAngleSeries::Ptr buildSlopeAngleSeries(const std::vector<TelemetryTrackPoint>& trackPoints,
                                                const std::vector<TelemetryAltitudePoint>& altitudePoints);

// Whether the series was built from lists with these counts, end times and end values.
bool seriesFitsTracks(const SnowSlopeAngleSeries& series, const std::vector<TelemetryTrackPoint>& trackPoints,
                      const std::vector<TelemetryAltitudePoint>& altitudePoints);

// The series of this pair of list objects: from the cache while it fits, else built and cached
// (under the track list, held weakly, then the altitude list, held for as long as the track list's
// entry lives). Either list shorter than 2 points: the empty series, the cache untouched. Safe
// from any thread.
SnowSlopeAngleSeries::Ptr slopeAngleSeriesFor(const TelemetryTrackPoints& trackPoints,
                                              const TelemetryAltitudePoints& altitudePoints);

// How many track lists, and how many altitude lists under this track list, the cache holds.
std::size_t snowSlopeAngleSeriesCacheSize();
std::size_t snowSlopeAngleSeriesCacheSizeFor(const TelemetryTrackPoints& trackPoints);

}  // namespace orvelle
