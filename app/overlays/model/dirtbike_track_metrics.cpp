/*
 * Computes what the dirt-bike gauges show at one moment from a telemetry snapshot, the recorded
 * track and the gauge settings. The build functions at the end are the entry points; they combine
 * helpers that interpolate the track, find the latest reset and format times. Lookups by time
 * assume that track points and reset points are in ascending order. The running maximum speed is
 * costly on a long track, so it is computed once per list and kept in a mutex-guarded cache shared
 * between threads.
 */
#include "overlays/model/dirtbike_track_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/clamp.h"
#include "core/cubic_bezier.h"
#include "core/number_format.h"

namespace orvelle {

namespace {

constexpr double mpsToMph = 2.23693629;
constexpr double milesToKm = 1.60934;
// Used as the upper bound of clampDouble where a value only needs a floor at zero.
constexpr double infinity = std::numeric_limits<double>::infinity();
// The roller's run-down from the old trip value to the new one after a reset.
constexpr double resetAnimationMs = 1100.0;

// The ease-out-cubic timing curve of the roller.
double easeOutCubicTiming(double x) {
    return cubicBezierTiming(0.215, 0.61, 0.355, 1.0, x);
}

// The points just before and after `t` (first < t < last) and how far `t` lies between them.
struct Bracket {
    size_t low = 0;
    size_t high = 0;
    double fraction = 0.0;
};

// Halves the range while keeping points[low] at or before t and points[high] after it, until the
// two are neighbours. With times 0, 100, 200 and 300 and t = 250, low moves to 1 and then 2,
// giving the pair 2 and 3 and a fraction of 0.5. If several points share the time t, low ends on
// the last of them.
Bracket bracketOf(const std::vector<TelemetryTrackPoint>& points, double t) {
    size_t low = 0;
    size_t high = points.size() - 1;
    while (high - low > 1) {
        const size_t mid = (low + high) / 2;
        if (t < points[mid].ctsMs) {
            high = mid;
        } else {
            low = mid;
        }
    }
    const double span = points[high].ctsMs - points[low].ctsMs;
    // The guard avoids a division by zero when both points carry the same time.
    const double fraction = span > 0.0 ? clampDouble((t - points[low].ctsMs) / span, 0.0, 1.0) : 0.0;
    return {low, high, fraction};
}

std::string paddedTwo(int64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) {
        text.insert(0, 2 - text.size(), '0');
    }
    return text;
}

// Non-negative remainder of a by b (b > 0).
int64_t floorMod(int64_t a, int64_t b) {
    // The built-in remainder takes the sign of a, so for -1 and 24 it gives -1, and adding 24
    // turns that into 23.
    const int64_t remainder = a % b;
    return remainder < 0 ? remainder + b : remainder;
}

// The cache's map: list address -> the entry, with a weak pointer to the list beside it so a list
// reborn at a freed address never finds the dead list's entry. Export draws frames on workers, so
// one mutex guards it.
struct CacheSlot {
    std::weak_ptr<const std::vector<TelemetryTrackPoint>> list;
    // Shared ownership lets a caller go on using its metrics after the slot has been erased or
    // replaced by another thread.
    std::shared_ptr<const TrackMetricsCache> entry;
};

std::mutex cacheMutex;
// Call this, and use the returned map, only while holding cacheMutex. The local static creates the
// map on first use.
std::unordered_map<const void*, CacheSlot>& cacheSlots() {
    static std::unordered_map<const void*, CacheSlot> slots;
    return slots;
}

}  // namespace

// Highest speed reached up to time t, in mph. The entry holds the list weakly, so it has to be
// locked first; a dead or empty list, or maxima that do not match it in length, gives 0.
double TrackMetricsCache::maxSpeedMphAt(double t) const {
    const auto points = trackPoints.lock();
    if (!points || points->empty() || runningMaxMph.size() != points->size()) {
        return 0.0;
    }
    if (t <= points->front().ctsMs) {
        return points->front().speedMps * mpsToMph;
    }
    if (t >= points->back().ctsMs) {
        return runningMaxMph.back();
    }
    const Bracket bracket = bracketOf(*points, t);
    const double lowSpeed = (*points)[bracket.low].speedMps;
    const double highSpeed = (*points)[bracket.high].speedMps;
    const double value = (lowSpeed + (highSpeed - lowSpeed) * bracket.fraction) * mpsToMph;
    // Speed is taken as linear between two points, so the peak up to t is either an earlier
    // maximum or the speed at t itself. With 40 mph reached so far and a segment from 30 to 50
    // mph, a quarter of the way gives max(40, 35) = 40 and three quarters gives max(40, 45) = 45.
    return std::max(runningMaxMph[bracket.low], value);
}

// Odometer reading at time t in the given unit, held at the first or last point's value outside
// the track. Interpolation is done in miles and converted last: halfway between 10 and 12 miles is
// 11 miles, or about 17.7 km.
double odometerAt(const std::vector<TelemetryTrackPoint>& trackPoints, SpeedometerUnit unit, double t) {
    if (trackPoints.empty()) {
        return 0.0;
    }
    double miles = 0.0;
    if (t <= trackPoints.front().ctsMs) {
        miles = trackPoints.front().odometerMiles;
    } else if (t >= trackPoints.back().ctsMs) {
        miles = trackPoints.back().odometerMiles;
    } else {
        const Bracket bracket = bracketOf(trackPoints, t);
        const double low = trackPoints[bracket.low].odometerMiles;
        miles = low + (trackPoints[bracket.high].odometerMiles - low) * bracket.fraction;
    }
    return unit == SpeedometerUnit::kph ? miles * milesToKm : miles;
}

// Yields one entry per track point, as maxSpeedMphAt requires. Speeds of 5, 8 and 6 m/s give about
// 11.2, 17.9 and 17.9 mph.
std::vector<double> runningMaxSpeedMph(const std::vector<TelemetryTrackPoint>& trackPoints) {
    std::vector<double> maxima;
    maxima.reserve(trackPoints.size());
    double maximum = 0.0;
    for (const TelemetryTrackPoint& point : trackPoints) {
        // std::max keeps the maximum so far when a speed is NaN.
        maximum = std::max(maximum, point.speedMps * mpsToMph);
        maxima.push_back(maximum);
    }
    return maxima;
}

// Returns the cached metrics of this exact list, matched by pointer and not by contents, building
// them on a miss. The lock is taken twice, once for the lookup and once for the insertion, so two
// threads may build the same entry; the second then drops its own and returns the first.
std::shared_ptr<const TrackMetricsCache> trackMetricsFor(const TelemetryTrackPoints& trackPoints) {
    const void* key = trackPoints.get();
    {
        const std::lock_guard lock(cacheMutex);
        auto& slots = cacheSlots();
        const auto found = slots.find(key);
        // The expired test matters for a null list: its weak pointer locks to null, which would
        // otherwise compare equal to the argument.
        if (found != slots.end() && !found->second.list.expired() && found->second.list.lock() == trackPoints) {
            return found->second.entry;
        }
    }
    // Built outside the lock: a long track must not hold up the other threads' lookups.
    auto entry = std::make_shared<TrackMetricsCache>();
    // Stored weakly. A strong reference here would let the cached entry keep its own list alive,
    // and the slot would never expire.
    entry->trackPoints = trackPoints;
    if (trackPoints) {
        entry->runningMaxMph = runningMaxSpeedMph(*trackPoints);
    }
    const std::lock_guard lock(cacheMutex);
    auto& slots = cacheSlots();
    // Sweeping on each miss keeps dead lists from piling up, and it frees the key when a new list
    // sits at an old address.
    std::erase_if(slots, [](const auto& slot) { return slot.second.list.expired(); });
    const auto [position, inserted] = slots.try_emplace(key, CacheSlot{trackPoints, entry});
    if (!inserted) {
        // Another thread built it first: every caller of one list shares one entry.
        if (position->second.list.lock() == trackPoints) {
            return position->second.entry;
        }
        position->second = CacheSlot{trackPoints, entry};
    }
    return entry;
}

std::optional<double> lastResetAtOrBefore(const std::vector<double>& resetPointsMs, double t) {
    // The slack of 0.001 ms lets a reset count at its own moment despite rounding, so the result
    // can lie slightly after t.
    const double limit = t + 0.001;
    // Every comparison with NaN is false, so without this exit the search would run to the end and
    // return the last reset.
    if (std::isnan(limit)) {
        return std::nullopt;
    }
    // The list is ascending, so the last point at or before the limit is found by halving: a frame
    // costs the same with ten reset points or a hundred thousand.
    const auto after = std::upper_bound(resetPointsMs.begin(), resetPointsMs.end(), limit);
    if (after == resetPointsMs.begin()) {
        return std::nullopt;
    }
    return *(after - 1);
}

// Distance since the latest reset, found as the distance from the track's start minus the part
// covered before the reset. With 100 miles at the start, 105 at the reset and 112 now, it is 12 -
// 5 = 7. Without track points the start equals the current odometer, so the result is 0.
double dst1DistanceMiles(const std::vector<double>& resetPointsMs, const TelemetrySnapshot& snapshot,
                         const std::vector<TelemetryTrackPoint>& trackPoints) {
    const double start = trackPoints.empty()
                             ? snapshot.odometerMiles
                             : odometerAt(trackPoints, SpeedometerUnit::mph, trackPoints.front().ctsMs);
    double distance = clampDouble(snapshot.odometerMiles - start, 0.0, infinity);
    const auto reset = lastResetAtOrBefore(resetPointsMs, snapshot.positionMs);
    if (reset && !trackPoints.empty()) {
        distance -= clampDouble(odometerAt(trackPoints, SpeedometerUnit::mph, *reset) - start, 0.0, infinity);
    }
    return clampDouble(distance, 0.0, 9999.9);
}

double rideTimeSinceReset(const std::vector<double>& resetPointsMs, double positionMs) {
    const auto reset = lastResetAtOrBefore(resetPointsMs, positionMs);
    // The floor at zero is needed because the reset found may lie up to 0.001 ms ahead of the
    // position. Without a reset, the ride time is the position itself.
    return reset ? clampDouble(positionMs - *reset, 0.0, infinity) : positionMs;
}

double wrapTimeOfDay(double seconds) {
    // fmod keeps the sign of its input, so -30 stays -30 and is lifted to 86370 below, while 90000
    // gives 3600.
    double wrapped = std::fmod(seconds, 86400.0);
    if (wrapped < 0.0) {
        wrapped += 86400.0;
        // A tiny negative remainder rounds up to a whole day, which is midnight again.
        if (wrapped >= 86400.0) {
            wrapped = 0.0;
        }
    }
    return wrapped;
}

std::string formatRideTime(double rideTimeMs) {
    // Saturates, so a ride time from a broken project gives a long text, never a wrapped one.
    const int64_t total = saturatingInt64(std::round(rideTimeMs));
    // Hours are not wrapped at 24. A total of 3725400 ms gives 1 hour, 62 - 60 = 2 minutes and
    // 3725 - 3720 = 5 seconds, so the text is 01:02:05.
    const int64_t hours = total / 3600000;
    const int64_t minutes = total / 60000 - hours * 60;
    const int64_t seconds = total / 1000 - (total / 60000) * 60;
    return paddedTwo(hours) + ":" + paddedTwo(minutes) + ":" + paddedTwo(seconds);
}

// Splits a time of day into hour and minute, seconds, and the half of the day. 47109 seconds
// becomes 1:05, 09 and PM; hour 0 and hour 12 both show as 12.
std::array<std::string, 3> formatClock(double timeOfDaySeconds) {
    const int64_t seconds = saturatingInt64(std::floor(timeOfDaySeconds));
    const int64_t hours24 = floorMod(seconds / 3600, 24);
    int64_t hours12 = hours24 % 12;
    if (hours12 == 0) {
        hours12 = 12;
    }
    const int64_t minutes = floorMod(seconds / 60, 60);
    return {std::to_string(hours12) + ":" + paddedTwo(minutes), paddedTwo(floorMod(seconds, 60)),
            hours24 < 12 ? "AM" : "PM"};
}

// Gathers the endurance dash's texts for one frame. Average and maximum cover the whole ride,
// whereas dst1 and the ride time restart at their own separate reset lists.
DirtbikeEnduranceViewData buildEnduranceViewData(const DirtbikeEnduranceSettings& settings,
                                                 const TelemetrySnapshot& snapshot,
                                                 const TelemetryTrackPoints& trackPoints) {
    const std::vector<TelemetryTrackPoint>& points = trackPoints ? *trackPoints : *emptySharedList<TelemetryTrackPoint>();
    const double position = clampDouble(snapshot.positionMs, 0.0, infinity);
    const double start = points.empty() ? snapshot.odometerMiles : points.front().odometerMiles;
    const double distance = clampDouble(snapshot.odometerMiles - start, 0.0, infinity);
    const double hours = position / 3600000.0;
    // Below 0.0001 hours, or 0.36 seconds, the average is reported as 0, since dividing by so
    // short a time would give wild values.
    const double average = hours > 0.0001 ? distance / hours : 0.0;
    const double speed = clampDouble(snapshot.speedMph, 0.0, infinity);
    // Without a track there is no history to search, so the current speed stands in. A non-empty
    // points list also implies that trackPoints is not null here.
    const double maximum = points.empty() ? speed : trackMetricsFor(trackPoints)->maxSpeedMphAt(position);
    const double dst1 = dst1DistanceMiles(settings.odoResetPointsMs(), snapshot, points);
    const double ride = rideTimeSinceReset(settings.rtResetPointsMs(), position);

    double clockStart = 0.0;
    if (const auto override = settings.clockStartTimeOfDaySecondsOverride()) {
        clockStart = *override;
    } else if (snapshot.timeOfDaySeconds) {
        // Subtracting the position gives the time of day at position zero, and the position is
        // added again below, so this branch shows the snapshot's own time. An override of 28800 at
        // 90 seconds shows 8:01 and 30 AM; with neither source the clock runs from midnight.
        clockStart = wrapTimeOfDay(*snapshot.timeOfDaySeconds - position / 1000.0);
    }
    const auto clock = formatClock(wrapTimeOfDay(clockStart + position / 1000.0));

    return {
        .showAvg = settings.showAvg(),
        .showMax = settings.showMax(),
        .showRt = settings.showRt(),
        .showClock = settings.showClock(),
        .speedText = formatFixed(speed, 0),
        .avgText = formatFixed(clampDouble(average, 0.0, 999.0), 0),
        .maxText = formatFixed(clampDouble(maximum, 0.0, 999.0), 0),
        .dst1Text = formatFixed(clampDouble(dst1, 0.0, 9999.9), 1),
        .rtText = formatRideTime(ride),
        .clockText = clock[0],
        .clockSecondsText = clock[1],
        .amPmText = clock[2],
    };
}

// Works out the trip since the latest reset, the length of the trip before it, and the value to
// display while the roller runs down. Everything is in the requested unit. Without track points
// the start is 0, so the total is the full odometer reading.
DirtbikeTripMetrics computeTripMetrics(const TelemetrySnapshot& snapshot,
                                       const std::vector<TelemetryTrackPoint>& trackPoints,
                                       const std::vector<double>& resetPointsMs, SpeedometerUnit unit) {
    const double now = unit == SpeedometerUnit::kph ? snapshot.odometerMiles * milesToKm : snapshot.odometerMiles;
    const double start = trackPoints.empty() ? 0.0 : odometerAt(trackPoints, unit, trackPoints.front().ctsMs);
    const double total = clampDouble(now - start, 0.0, infinity);
    const auto reset = lastResetAtOrBefore(resetPointsMs, snapshot.positionMs);
    if (!reset) {
        const double value = clampDouble(total, 0.0, 9999.9);
        return {value, value, value, false};
    }
    const double r = *reset;
    const auto sinceStart = [&](double t) { return clampDouble(odometerAt(trackPoints, unit, t) - start, 0.0, infinity); };
    const double atReset = sinceStart(r);
    const double trip = clampDouble(total - atReset, 0.0, 9999.9);

    // The trip restarted at the reset before r: the odometer there is the last point lying more than
    // 0.5 ms before r (found by halving, as the list is ascending).
    double previousAt = 0.0;
    const auto previous = std::lower_bound(resetPointsMs.begin(), resetPointsMs.end(), r - 0.5);
    // With no earlier reset, previousAt stays 0 and the previous trip counts from the start of the
    // track. The half-millisecond gap makes nearly coincident resets act as one: for 60000, 120000
    // and 120000.2, the reset before the last is 60000.
    if (previous != resetPointsMs.begin()) {
        previousAt = sinceStart(*(previous - 1));
    }
    const double previousTrip = clampDouble(atReset - previousAt, 0.0, 9999.9);

    const double elapsed = snapshot.positionMs - r;
    // A slightly negative elapsed time, possible through the lookup's slack, does not start the
    // animation, nor does a previous trip too short to roll down from.
    const bool resetting = elapsed >= 0.0 && elapsed < resetAnimationMs && previousTrip > 0.0001;
    // Blends from the old trip to the new one, which may already be growing. With 12 before, 0.1
    // now and a curve value of 0.5, the display reads 12 - 11.9 * 0.5 = 6.05.
    const double display =
        resetting ? clampDouble(previousTrip + (trip - previousTrip) *
                                                    easeOutCubicTiming(clampDouble(elapsed / resetAnimationMs, 0.0, 1.0)),
                                0.0, 9999.9)
                  : trip;
    return {trip, display, previousTrip, resetting};
}

DirtbikeTripViewData buildTripViewData(const DirtbikeTripGaugeSettings& settings, const TelemetrySnapshot& snapshot,
                                       const TelemetryTrackPoints& trackPoints) {
    const std::vector<TelemetryTrackPoint>& points = trackPoints ? *trackPoints : *emptySharedList<TelemetryTrackPoint>();
    // The same unit drives both the computation and the label below, so number and label agree.
    const DirtbikeTripMetrics metrics =
        computeTripMetrics(snapshot, points, settings.tripResetPointsMs(), settings.unit());
    return {
        .tripDistance = metrics.tripDistance,
        .displayDistance = metrics.displayDistance,
        .unitLabel = settings.unit() == SpeedometerUnit::kph ? "KM" : "MI",
        .resetting = metrics.resetting,
        .gaugeOpacity = settings.gaugeOpacity(),
    };
}

DirtbikeSpeedViewData buildSpeedViewData(const DirtbikeSpeedometerSettings& settings,
                                         const TelemetrySnapshot& snapshot) {
    const bool kph = settings.unit() == SpeedometerUnit::kph;
    // The snapshot carries the speed in both units, so picking the one that matches the settings
    // makes it directly comparable with maxSpeed.
    const double raw = kph ? snapshot.speedKmh : snapshot.speedMph;
    // The overspeed flag uses the unclamped speed with a slack of 0.001, so with a maximum of 80 a
    // speed of 80.0005 does not raise it but 80.01 does.
    return {
        .speedValue = clampDouble(raw, 0.0, infinity),
        .scaleMax = clampDouble(settings.maxSpeed(), 20.0, 500.0),
        .unitLabel = kph ? "KMH" : "MPH",
        .showDigitalReadout = settings.showClassicDigitalReadout(),
        .gaugeOpacity = settings.gaugeOpacity(),
        .overspeed = raw > settings.maxSpeed() + 0.001,
    };
}

}  // namespace orvelle
