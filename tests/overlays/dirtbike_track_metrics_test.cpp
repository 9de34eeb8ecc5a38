/*
 * Checks the numbers and texts behind the dirt bike overlays: trip distances with their run-down
 * after a reset, the odometer and running maximum speed along a track, and the endurance and speed
 * readouts. The table-driven tests feed a small hand-made track and a snapshot to the model
 * functions, so an expected value can be worked out on paper. The trip tables take their half-way
 * value from the same curve function that the bezier test checks on its own. Resets, cached lists
 * and broken numbers are tried at their edges, and a recorded dataset closes with order and
 * consistency checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/cubic_bezier.h"
#include "overlays/model/dirtbike_track_metrics.h"
#include "support/test_paths.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "support/not_a_number.h"

using namespace orvelle;

namespace {

// Turns metres per second into miles per hour. Track points hold m/s while the maxima are checked
// in mph, so a peak of 30 is expected as about 67.1.
constexpr double mph = 2.23693629;
using orvelle::testing::kNaN;

// Eleven points a second apart, one mile each; the speed peaks at 30 m/s at 2 s.
TelemetryTrackPoints handTrack() {
    std::vector<TelemetryTrackPoint> points;
    const double speeds[] = {5, 10, 30, 20, 10, 5, 5, 5, 5, 5, 5};
    for (int i = 0; i < 11; ++i) {
        // Time and distance advance together, so between 0 and 10 s the odometer at t ms is t /
        // 1000 miles. Expected distances can be read straight off a position: 5200 ms is 5.2
        // miles.
        points.push_back({.ctsMs = i * 1000.0, .speedMps = speeds[i], .odometerMiles = double(i)});
    }
    return std::make_shared<const std::vector<TelemetryTrackPoint>>(std::move(points));
}

// The snapshot of the hand track at `positionMs` (odometer one mile a second).
TelemetrySnapshot at(double positionMs) {
    TelemetrySnapshot snapshot;
    snapshot.positionMs = positionMs;
    // This is not clamped to the ten miles of the track, and a NaN or infinite position gives a
    // NaN or infinite odometer. The broken-position cases depend on that.
    snapshot.odometerMiles = positionMs / 1000.0;
    return snapshot;
}

double rollerEase(double x) {
    // The expectations call the production curve instead of holding a fixed number, so the trip
    // tests prove where the easing is applied and not its shape. The shape is covered by
    // FollowsTheCurveItSolves.
    return cubicBezierTiming(0.215, 0.61, 0.355, 1.0, x);
}

}  // namespace

TEST(CubicBezierTiming, FollowsTheCurveItSolves) {
    // Points of the curve, computed from its parameter, must come back from its x.
    for (const auto& [x1, y1, x2, y2] : std::vector<std::array<double, 4>>{
             {0.215, 0.61, 0.355, 1.0}, {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 0.0, 1.0}, {0.9, 0.1, 1.0, 0.0}}) {
        for (double s = 0.0; s <= 1.0; s += 0.05) {
            const double r = 1.0 - s;
            // A cubic bezier from (0, 0) to (1, 1): the start point adds nothing and the end point
            // adds s cubed. For the first curve at s = 0.5, x is 0.375 * 0.215 + 0.375 * 0.355 +
            // 0.125 = 0.33875 and y is 0.375 * 0.61 + 0.375 + 0.125 = 0.72875, so solving for x =
            // 0.33875 must return 0.72875.
            const double x = 3 * r * r * s * x1 + 3 * r * s * s * x2 + s * s * s;
            const double y = 3 * r * r * s * y1 + 3 * r * s * s * y2 + s * s * s;
            EXPECT_NEAR(cubicBezierTiming(x1, y1, x2, y2, x), y, 1e-6) << x1 << " " << x2 << " s=" << s;
        }
    }
    // Input outside 0 to 1 is held at the nearer end, exactly and not just within a tolerance. NaN
    // lands on 1, so a broken progress value reads as a finished animation.
    EXPECT_EQ(cubicBezierTiming(0.215, 0.61, 0.355, 1.0, -1.0), 0.0);
    EXPECT_EQ(cubicBezierTiming(0.215, 0.61, 0.355, 1.0, 2.0), 1.0);
    EXPECT_EQ(cubicBezierTiming(0.215, 0.61, 0.355, 1.0, kNaN), 1.0);
}

TEST(DirtbikeTrackMetrics, TripDistancesAroundResets) {
    const auto track = handTrack();
    // In ascending order. On the hand track these resets fall at 2.0 and 5.2 miles, which makes
    // the trip between them 3.2 miles long.
    const std::vector<double> resets = {2000.0, 5200.0};
    const double kmPerMile = 1.60934;
    struct Case {
        const char* name;
        std::vector<double> resets;
        double position;
        SpeedometerUnit unit;
        DirtbikeTripMetrics expected;
    };
    // After a reset the shown distance runs from the previous trip to the new one over 1100 ms. At
    // 5750, 550 ms have gone by, so the eased progress is rollerEase(0.5) and the value moves from
    // 3.2 towards 0.55. At 5199.9995 the reset already counts, which makes the trip 0, but the
    // animation has not begun, so the display shows 0 and not 3.2. Before the first reset the
    // previous distance equals the current one. The NaN row expects the 9999.9 ceiling, not the 10
    // miles odometerAt gives for a NaN time.
    const Case cases[] = {
        {"no resets: all three the distance since the first point", {}, 4500, SpeedometerUnit::mph, {4.5, 4.5, 4.5, false}},
        {"kph", {}, 4500, SpeedometerUnit::kph, {4.5 * kmPerMile, 4.5 * kmPerMile, 4.5 * kmPerMile, false}},
        {"before the first reset", resets, 1500, SpeedometerUnit::mph, {1.5, 1.5, 1.5, false}},
        {"reset at the position counts as passed", resets, 5200, SpeedometerUnit::mph, {0.0, 3.2, 3.2, true}},
        {"and 0.0005 ms before it, though the run-down starts at r", resets, 5199.9995, SpeedometerUnit::mph,
         {0.0, 0.0, 3.2, false}},
        {"but not 0.01 ms before it", resets, 5199.99, SpeedometerUnit::mph, {3.19999, 3.19999, 2.0, false}},
        {"half-way through the run-down", resets, 5750, SpeedometerUnit::mph,
         {0.55, 3.2 + (0.55 - 3.2) * rollerEase(0.5), 3.2, true}},
        {"run-down over at r + 1100", resets, 6300, SpeedometerUnit::mph, {1.1, 1.1, 3.2, false}},
        {"kph run-down", resets, 5750, SpeedometerUnit::kph,
         {0.55 * kmPerMile, (3.2 + (0.55 - 3.2) * rollerEase(0.5)) * kmPerMile, 3.2 * kmPerMile, true}},
        {"a reset with no distance before it does not animate", {0.0, 6000.0}, 500, SpeedometerUnit::mph,
         {0.5, 0.5, 0.0, false}},
        {"a NaN position passes no reset", resets, kNaN, SpeedometerUnit::mph, {9999.9, 9999.9, 9999.9, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metrics = computeTripMetrics(at(c.position), *track, c.resets, c.unit);
        EXPECT_NEAR(metrics.tripDistance, c.expected.tripDistance, 1e-9);
        EXPECT_NEAR(metrics.displayDistance, c.expected.displayDistance, 1e-9);
        EXPECT_NEAR(metrics.previousTripDistance, c.expected.previousTripDistance, 1e-9);
        EXPECT_EQ(metrics.resetting, c.expected.resetting);
    }

    // The record carries the metrics, the unit label and the opacity as set.
    const auto settings = DirtbikeTripGaugeSettings().copyWith(
        {.unit = SpeedometerUnit::kph, .tripResetPointsMs = resets, .gaugeOpacity = 0.25});
    // Same position, resets and unit as the "kph run-down" row, so the shown distance must match
    // that row after passing through the settings object.
    const auto view = buildTripViewData(*settings, at(5750), track);
    EXPECT_EQ(view.unitLabel, "KM");
    EXPECT_TRUE(view.resetting);
    EXPECT_NEAR(view.displayDistance, (3.2 + (0.55 - 3.2) * rollerEase(0.5)) * kmPerMile, 1e-9);
    EXPECT_EQ(view.gaugeOpacity, 0.25);
    EXPECT_EQ(buildTripViewData(DirtbikeTripGaugeSettings(), at(1000), track).unitLabel, "MI");
}

TEST(DirtbikeTrackMetrics, OdometerAndMaximumSpeedAlongTheTrack) {
    const auto track = handTrack();
    // Holds the running maximum for each point of the list, so a lookup needs only the
    // neighbouring points and not a scan from the start.
    const auto metrics = trackMetricsFor(track);
    struct Case {
        double t;
        double odometer;
        double maximumMph;
    };
    // At 1500 ms the running maxima 10 and 30 m/s of the points at 1 s and 2 s are interpolated to
    // 20. At 2500 ms both neighbours already hold 30, although the speed itself has dropped to 25.
    const Case cases[] = {
        {-500, 0.0, 5 * mph},     // before the first point: the first point's speed
        {0, 0.0, 5 * mph},        //
        {1500, 1.5, 20 * mph},    // interpolated on the way up to the peak
        {2500, 2.5, 30 * mph},    // after the peak the running maximum holds
        {9999, 9.999, 30 * mph},  //
        {20000, 10.0, 30 * mph},  // after the last point: the overall maximum
        {kNaN, 10.0, 30 * mph},    // a NaN time lands on the last point, never out of the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(odometerAt(*track, SpeedometerUnit::mph, c.t), c.odometer, 1e-9);
        EXPECT_NEAR(odometerAt(*track, SpeedometerUnit::kph, c.t), c.odometer * 1.60934, 1e-9);
        // The maximum is in mph whatever unit the odometer was asked for; a kph display has to
        // convert it itself.
        EXPECT_NEAR(metrics->maxSpeedMphAt(c.t), c.maximumMph, 1e-9);
    }
    EXPECT_EQ(odometerAt(std::vector<TelemetryTrackPoint>{}, SpeedometerUnit::kph, 100), 0.0);
    EXPECT_TRUE(runningMaxSpeedMph(std::vector<TelemetryTrackPoint>{}).empty());
    // A NaN speed neither raises the maximum nor spoils it: the 2 m/s seen before it is carried on
    // through the NaN and past the slower last point.
    EXPECT_EQ(runningMaxSpeedMph({{.speedMps = 2}, {.speedMps = kNaN}, {.speedMps = 1}}),
              (std::vector<double>{2 * mph, 2 * mph, 2 * mph}));
}

TEST(DirtbikeTrackMetrics, CacheEntriesFollowTheirListObject) {
    auto track = handTrack();
    const auto entry = trackMetricsFor(track);
    EXPECT_EQ(trackMetricsFor(track), entry);
    // Equal contents at another address. The cache goes by the list object, so this gets an entry
    // of its own whose computed values are the same.
    const auto copy = std::make_shared<const std::vector<TelemetryTrackPoint>>(*track);
    EXPECT_NE(trackMetricsFor(copy), entry);
    EXPECT_EQ(trackMetricsFor(copy)->runningMaxMph, entry->runningMaxMph);

    // Once its list is gone the entry is dropped at the next insertion, and a list born at the same
    // address gets a fresh entry built from its own points.
    const std::weak_ptr<const TrackMetricsCache> watched = entry;
    const void* address = track.get();
    // Drops the only owner of the list. The entry refers to it weakly, so it must answer 0 from
    // here on instead of reading points that are gone.
    track.reset();
    EXPECT_EQ(entry->maxSpeedMphAt(1000), 0.0);
    // Each lookup of a new list is an insertion, which is when stale entries are dropped. The loop
    // ends early if the allocator returns the old address, but the checks after it hold without
    // that.
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto other = std::make_shared<const std::vector<TelemetryTrackPoint>>(
            std::vector<TelemetryTrackPoint>{{.ctsMs = 0, .speedMps = 1}});
        EXPECT_EQ(trackMetricsFor(other)->runningMaxMph, std::vector<double>{mph});
        // The old address is only compared, never followed, since the list it belonged to no
        // longer exists.
        if (other.get() == address) {
            break;
        }
    }
    EXPECT_TRUE(entry->trackPoints.expired());
    // The test holds `entry`; the cache itself must have let go of it.
    EXPECT_EQ(watched.use_count(), 1);
}

TEST(DirtbikeTrackMetrics, EnduranceTexts) {
    const auto track = handTrack();
    struct Case {
        const char* name;
        DirtbikeEnduranceSettings::Changes changes;
        TelemetrySnapshot snapshot;
        TelemetryTrackPoints track;
        DirtbikeEnduranceViewData expected;
    };
    // Leaves the other snapshot members at their defaults, so a row depends only on position,
    // speed, odometer and clock. Without a time of day the clock is expected to count from
    // midnight.
    auto snapshot = [](double position, double speedMph, double odometer, std::optional<double> timeOfDay) {
        TelemetrySnapshot s;
        s.positionMs = position;
        s.speedMph = speedMph;
        s.odometerMiles = odometer;
        s.timeOfDaySeconds = timeOfDay;
        return s;
    };
    const auto empty = emptySharedList<TelemetryTrackPoint>();
    // 500 m/s is about 1118 mph, enough to push the maximum past its three-digit limit.
    const auto fast = std::make_shared<const std::vector<TelemetryTrackPoint>>(std::vector<TelemetryTrackPoint>{
        {.ctsMs = 0, .speedMps = 500, .odometerMiles = 0}, {.ctsMs = 1000, .speedMps = 1, .odometerMiles = 1}});
    // In the first row 1.5 miles in 1.5 s is 3600 mph, shown as 999, and the maximum of 20 m/s is
    // 44.7 mph, shown as 45. In the second, the distance is 4.5 - 4 = 0.5 miles since the last
    // odometer reset, and the ride time is 3724400 - 1000 ms, or 01:02:03. Its clock adds the
    // whole 3724.4 s to the override of 3600, giving 7324 s or 2:02:04 AM. The average still uses
    // the full 4.5 miles over about 1.03 h, so resets do not restart it.
    const Case cases[] = {
        {"mid-peak, no resets, clock of the snapshot",
         {},
         snapshot(1500, 40.4, 1.5, 46800 + 1.5),
         track,
         {true, true, true, true, "40", "999", "45", "1.5", "00:00:01", "1:00", "01", "PM"}},
        {"resets, override clock, hidden fields copied",
         {.showAvg = false, .showClock = false, .odoResetPointsMs = std::vector<double>{1000, 4000},
          .rtResetPointsMs = std::vector<double>{1000}, .clockStartTimeOfDaySecondsOverride = 3600},
         snapshot(3724400, 0, 4.5, 46800),
         track,
         {false, true, true, false, "0", "4", "67", "0.5", "01:02:03", "2:02", "04", "AM"}},
        {"empty track: max is the speed, average and DST1 0, clock from midnight",
         {.odoResetPointsMs = std::vector<double>{10}},
         snapshot(60000, 12.6, 3, std::nullopt),
         empty,
         {true, true, true, true, "13", "0", "13", "0.0", "00:01:00", "12:01", "00", "AM"}},
        {"fast: the speed keeps its digits, avg and max stop at 999, DST1 at 9999.9",
         {},
         snapshot(3600000, 1234.4, 20000, std::nullopt),
         fast,
         {true, true, true, true, "1234", "999", "999", "9999.9", "01:00:00", "1:00", "00", "AM"}},
        {"before 0.36 s the average is 0; a negative position starts at 0",
         {},
         snapshot(-50, -3, 0.2, std::nullopt),
         track,
         {true, true, true, true, "0", "0", "11", "0.2", "00:00:00", "12:00", "00", "AM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole record, so the texts of hidden fields are checked as well: hiding a
        // field changes its flag, not its text.
        EXPECT_EQ(buildEnduranceViewData(*DirtbikeEnduranceSettings().copyWith(c.changes), c.snapshot, c.track),
                  c.expected);
    }
}

TEST(DirtbikeTrackMetrics, ClockAndRideTimeTexts) {
    // Fractions of a second are cut off, not rounded: 86399.9 stays at 11:59:59 PM instead of
    // rolling over to midnight. NaN reads as midnight.
    const std::vector<std::pair<double, std::array<std::string, 3>>> clocks = {
        {0, {"12:00", "00", "AM"}},       {46800, {"1:00", "00", "PM"}},   {86399.9, {"11:59", "59", "PM"}},
        {32700.5, {"9:05", "00", "AM"}},  {43200, {"12:00", "00", "PM"}},  {kNaN, {"12:00", "00", "AM"}},
    };
    for (const auto& [seconds, texts] : clocks) {
        EXPECT_EQ(formatClock(seconds), texts) << seconds;
    }
    // Hours run past 24 without wrapping. 59999.6 counts as 60000 ms and so fills the minute.
    // 1e300 is held at the largest signed 64-bit millisecond count: 9223372036854775 s is
    // 2562047788015 h with 775 s left, which is 12:55.
    const std::vector<std::pair<double, std::string>> rides = {
        {0, "00:00:00"},         {3723400, "01:02:03"}, {360000000, "100:00:00"},
        {59999.6, "00:01:00"},   {kNaN, "00:00:00"},     {1e300, "2562047788015:12:55"},
    };
    for (const auto& [ms, text] : rides) {
        EXPECT_EQ(formatRideTime(ms), text) << ms;
    }
    EXPECT_EQ(wrapTimeOfDay(-1), 86399);
    EXPECT_EQ(wrapTimeOfDay(86400 * 3 + 5), 5);
    // Adding a day to such a tiny negative number rounds to exactly 86400, which is outside the
    // day, so the result has to come back to 0.
    EXPECT_EQ(wrapTimeOfDay(-1e-20), 0);
    EXPECT_EQ(rideTimeSinceReset({}, 1234), 1234);
    // The reset at 2000 already counts half a microsecond early, as it does for trips. The raw
    // difference would be -0.0005, so it is held at 0.
    EXPECT_EQ(rideTimeSinceReset({1000, 2000}, 1999.9995), 0);
}

TEST(DirtbikeTrackMetrics, SpeedReadout) {
    struct Case {
        SpeedometerUnit unit;
        double speedMph;
        double speedKmh;
        DirtbikeSpeedViewData expected;
    };
    // The last flag means over the limit. It needs a small margin: 80.0005 does not set it, 80.002
    // does. Rows give the unused speed an unrelated value, so reading the wrong one shows up. A
    // NaN speed becomes infinity without raising the flag, and a negative one becomes 0.
    const Case cases[] = {
        {SpeedometerUnit::mph, 80, 1, {80, 80, "MPH", true, 0.5, false}},
        {SpeedometerUnit::mph, 80.0005, 1, {80.0005, 80, "MPH", true, 0.5, false}},
        {SpeedometerUnit::mph, 80.002, 1, {80.002, 80, "MPH", true, 0.5, true}},
        {SpeedometerUnit::mph, -4, 1, {0, 80, "MPH", true, 0.5, false}},
        {SpeedometerUnit::kph, 200, 90, {90, 80, "KMH", true, 0.5, true}},
        {SpeedometerUnit::kph, 200, kNaN, {std::numeric_limits<double>::infinity(), 80, "KMH", true, 0.5, false}},
    };
    // The limit of 80 applies in whichever unit is shown and is not converted, which is why 90
    // km/h is over it.
    const auto settings = DirtbikeSpeedometerSettings().copyWith({.maxSpeed = 80, .gaugeOpacity = 0.5});
    for (const Case& c : cases) {
        auto unitSettings = settings->copyWith({.unit = c.unit});
        TelemetrySnapshot snapshot;
        snapshot.speedMph = c.speedMph;
        snapshot.speedKmh = c.speedKmh;
        EXPECT_EQ(buildSpeedViewData(*unitSettings, snapshot), c.expected) << c.speedMph << " " << c.speedKmh;
    }
}

TEST(DirtbikeTrackMetrics, HugeResetListsAndBrokenPositionsStayBounded) {
    // A project file can hold any number of reset points: the lookups halve the list.
    std::vector<double> resets;
    for (int i = 0; i < 1000000; ++i) {
        resets.push_back(i * 1.0);
    }
    const auto track = handTrack();
    for (double position : {kNaN, std::numeric_limits<double>::infinity(), -1e300, 5000.0}) {
        SCOPED_TRACE(position);
        // With a million resets a linear search would make up to a billion steps per position
        // here, so a lookup that stops halving shows as a very slow test.
        for (int frame = 0; frame < 1000; ++frame) {
            const auto metrics = computeTripMetrics(at(position), *track, resets, SpeedometerUnit::mph);
            EXPECT_GE(metrics.displayDistance, 0.0);
            EXPECT_LE(metrics.displayDistance, 9999.9);
            // One failing frame is enough; without this the same message could be repeated a
            // thousand times.
            if (HasFailure()) {
                break;
            }
        }
        EXPECT_FALSE(buildEnduranceViewData(*DirtbikeEnduranceSettings().copyWith(
                                                {.odoResetPointsMs = resets, .rtResetPointsMs = resets}),
                                            at(position), track)
                         .rtText.empty());
    }
    // Reset point 5000 is passed at 5000: the trip restarted, the previous trip was the one ms since 4999.
    const auto metrics = computeTripMetrics(at(5000), *track, resets, SpeedometerUnit::mph);
    EXPECT_NEAR(metrics.previousTripDistance, 0.001, 1e-12);
}

TEST(DirtbikeTrackMetrics, RealTrack) {
    const auto dataset =
        parseTelemetryDatasetFromFile(orvelle::testing::sourceFile(QStringLiteral("tests/telemetry/expected/karma.mp4.json")));
    const TelemetryTrackPoints& track = dataset->trackPoints();
    ASSERT_GT(track->size(), 10u);
    const double first = track->front().ctsMs;
    const double last = track->back().ctsMs;
    double previous = -1.0;
    // Runs from one percent before the first point to one percent past the last, so the clamped
    // ends are covered along with the interpolation between points. The odometer must never step
    // back.
    for (int step = -10; step <= 1010; ++step) {
        const double odometer = odometerAt(*track, SpeedometerUnit::mph, first + (last - first) * step / 1000.0);
        EXPECT_GE(odometer, previous);
        previous = odometer;
    }
    // A plain scan over the points, independent of the cached running maximum, which at the last
    // point must have reached the same value.
    double top = 0.0;
    for (const auto& point : *track) {
        top = std::max(top, point.speedMps * mph);
    }
    EXPECT_GT(top, 0.0);
    EXPECT_DOUBLE_EQ(trackMetricsFor(track)->maxSpeedMphAt(last), top);

    // This reset will usually fall between two points, so the expected trip relies on the
    // interpolated odometer there.
    const double middle = (first + last) / 2;
    TelemetrySnapshot end;
    end.positionMs = last;
    end.odometerMiles = track->back().odometerMiles;
    const auto metrics = computeTripMetrics(end, *track, {middle}, SpeedometerUnit::mph);
    EXPECT_NEAR(metrics.tripDistance,
                track->back().odometerMiles - odometerAt(*track, SpeedometerUnit::mph, middle), 1e-9);
    EXPECT_GT(metrics.tripDistance, 0.0);
}
