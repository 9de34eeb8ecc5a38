#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlays/model/dirtbike_endurance_settings.h"
#include "overlays/model/dirtbike_speedometer_settings.h"
#include "overlays/model/dirtbike_trip_gauge_settings.h"
#include "overlays/model/overlay_settings_enums.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// What the three dirt-bike dashes show, derived per paint from their settings, the snapshot and the
// track. Times are ms on the telemetry clock (snapshot positions and track point times).

struct DirtbikeEnduranceViewData {
    bool showAvg = true;
    bool showMax = true;
    bool showRt = true;
    bool showClock = true;
    std::string speedText;         // mph, no decimals, no upper limit
    std::string avgText;           // mph, no decimals, at most 999
    std::string maxText;           // mph, no decimals, at most 999
    std::string dst1Text;          // miles since the last odometer reset, one decimal, at most 9999.9
    std::string rtText;            // hh:mm:ss since the last ride-time reset
    std::string clockText;         // 12-hour "h:mm"
    std::string clockSecondsText;  // "ss"
    std::string amPmText;          // "AM" or "PM"

    bool operator==(const DirtbikeEnduranceViewData&) const = default;
};

struct DirtbikeTripMetrics {
    double tripDistance = 0.0;          // since the last trip reset, 0..9999.9, in the gauge unit
    double displayDistance = 0.0;       // what the roller shows; differs only while resetting
    double previousTripDistance = 0.0;  // the trip reached when the last reset happened
    bool resetting = false;             // within the roller's run-down after a reset

    bool operator==(const DirtbikeTripMetrics&) const = default;
};

struct DirtbikeTripViewData {
    double tripDistance = 0.0;
    double displayDistance = 0.0;
    std::string unitLabel;      // "MI" or "KM"
    bool resetting = false;
    double gaugeOpacity = 1.0;  // as set; the painter clamps it

    bool operator==(const DirtbikeTripViewData&) const = default;
};

struct DirtbikeSpeedViewData {
    double speedValue = 0.0;  // in the chosen unit, at least 0
    double scaleMax = 80.0;   // the maximum speed setting kept in [20, 500]
    std::string unitLabel;    // "MPH" or "KMH"
    bool showDigitalReadout = true;
    double gaugeOpacity = 1.0;  // as set; the painter clamps it
    bool overspeed = false;

    bool operator==(const DirtbikeSpeedViewData&) const = default;
};

// The running maximum speed of one track point list, so the maximum up to any time is a binary
// search. Holds its list weakly: the cache entry must not keep the list alive.
struct TrackMetricsCache {
    std::weak_ptr<const std::vector<TelemetryTrackPoint>> trackPoints;
    std::vector<double> runningMaxMph;  // one per point

    // The highest speed up to time `t`, interpolated between the points around it; 0 once the list
    // is gone.
    double maxSpeedMphAt(double t) const;
};

// The three records the painters read, built once per paint.
DirtbikeEnduranceViewData buildEnduranceViewData(const DirtbikeEnduranceSettings& settings,
                                                 const TelemetrySnapshot& snapshot,
                                                 const TelemetryTrackPoints& trackPoints);
DirtbikeTripViewData buildTripViewData(const DirtbikeTripGaugeSettings& settings, const TelemetrySnapshot& snapshot,
                                       const TelemetryTrackPoints& trackPoints);
DirtbikeSpeedViewData buildSpeedViewData(const DirtbikeSpeedometerSettings& settings,
                                         const TelemetrySnapshot& snapshot);

// The trip distances at the snapshot, with the roller run-down after a reset. `resetPointsMs` sorted
// ascending (as settings keep them).
DirtbikeTripMetrics computeTripMetrics(const TelemetrySnapshot& snapshot,
                                       const std::vector<TelemetryTrackPoint>& trackPoints,
                                       const std::vector<double>& resetPointsMs, SpeedometerUnit unit);

// The track's odometer at time `t`, interpolated; miles for mph, km for kph; 0 for an empty track.
double odometerAt(const std::vector<TelemetryTrackPoint>& trackPoints, SpeedometerUnit unit, double t);

// The cache entry of this list object, built on first use. Entries are keyed by identity: an equal
// copy gets its own entry, and an entry goes with its list. Safe from any thread. Hand the same list
// object every frame: a new one rebuilds the running maximum.
std::shared_ptr<const TrackMetricsCache> trackMetricsFor(const TelemetryTrackPoints& trackPoints);

// The highest speed reached up to each point, mph.
std::vector<double> runningMaxSpeedMph(const std::vector<TelemetryTrackPoint>& trackPoints);

// The last reset point at or before `t` (0.001 ms later still counts); none for a NaN time.
std::optional<double> lastResetAtOrBefore(const std::vector<double>& resetPointsMs, double t);

// Miles since the last odometer reset point, 0..9999.9.
double dst1DistanceMiles(const std::vector<double>& resetPointsMs, const TelemetrySnapshot& snapshot,
                         const std::vector<TelemetryTrackPoint>& trackPoints);

// Ms since the last reset point at or before `positionMs`, or `positionMs` without one.
double rideTimeSinceReset(const std::vector<double>& resetPointsMs, double positionMs);

// "hh:mm:ss" with at least two hour digits.
std::string formatRideTime(double rideTimeMs);

// 12-hour clock texts of a time of day in seconds: "h:mm", "ss" and "AM"/"PM".
std::array<std::string, 3> formatClock(double timeOfDaySeconds);

// Seconds folded into [0, 86400).
double wrapTimeOfDay(double seconds);

}  // namespace orvelle
