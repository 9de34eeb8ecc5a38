// Telemetry at an instant: the series lookups, the snapshot of a dataset and the quantities it
// derives over short windows (turn rate, vertical speed, driving g-force).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_instant.h"
#include "telemetry/model/telemetry_series_lookup.h"
#include "telemetry_test_data.h"

using namespace orvelle;
using orvelle::testing::gpsDataset;
using orvelle::testing::sample;
using orvelle::testing::samples;

namespace {

// Mean radius of the earth in metres, used to turn distances on the ground into degrees.
constexpr double kEarthRadius = 6.371e6;

// A sample with an optional date in milliseconds since 1970, next to its time in the video, also
// in milliseconds.
TelemetryRawSample dated(double cts, std::vector<double> value, std::optional<double> date) {
    return TelemetryRawSample{cts, std::move(value), date};
}

// Fills the GPS, accelerometer and gravity places of the streams and leaves the gyroscope and
// magnetometer null. A list that is left out becomes an empty stream.
std::shared_ptr<const TelemetryDataset> datasetOf(std::vector<TelemetryRawSample> gps,
                                                  std::vector<TelemetryRawSample> accl = {},
                                                  std::vector<TelemetryRawSample> grav = {}) {
    return TelemetryDataset::create(0.0, 30.0,
                                    TelemetryStreams{samples(std::move(gps)), samples(std::move(accl)), nullptr,
                                                     samples(std::move(grav)), nullptr});
}

// GPS at 10 Hz for `seconds` along a path given as east and north metres and a speed at each
// time, around latitude 46.
std::vector<TelemetryRawSample> gpsPath(double seconds, const std::function<double(double)>& east,
                                        const std::function<double(double)>& north,
                                        const std::function<double(double)>& speed) {
    constexpr double latitude0 = 46.0;
    constexpr double longitude0 = 7.0;
    std::vector<TelemetryRawSample> gps;
    // Includes both ends, so 20 seconds give 201 fixes. The time is computed from the index, which
    // keeps rounding errors from adding up along the path.
    for (int index = 0; index <= static_cast<int>(seconds * 10); ++index) {
        const double t = index / 10.0;
        // Metres divided by the radius give radians, then degrees: 10 m north is about 0.00009
        // degrees.
        const double latitude = latitude0 + north(t) / kEarthRadius * 180.0 / std::numbers::pi;
        // Circles of latitude shrink with the cosine, about 0.695 at 46 degrees, so 10 m east is
        // about 0.00013 degrees. The cosine stays that of the starting latitude, which is close
        // enough for paths of a few hundred metres.
        const double longitude =
            longitude0 + east(t) / (kEarthRadius * std::cos(latitude0 * std::numbers::pi / 180.0)) * 180.0 / std::numbers::pi;
        gps.push_back(sample(t * 1000.0, {latitude, longitude, 500.0, speed(t)}));
    }
    return gps;
}

}  // namespace

TEST(SeriesLookup, RawSamplesInterpolateBetweenNeighboursAndKeepTheEnds) {
    // The samples differ on purpose: the first has three values and the others two, and the last
    // has no date.
    const std::vector<TelemetryRawSample> stream = {dated(1000, {1, 10, 100}, 5000), dated(2000, {3, 20}, 7000),
                                                    dated(3000, {5, 30}, std::nullopt)};
    struct Case {
        const char* name;
        std::vector<TelemetryRawSample> list;
        double t;
        TelemetryRawSample expected;
    };
    // At 1500 ms the position is halfway: 1 and 3 give 2, 10 and 20 give 15, and the third value
    // runs from 100 to the repeated 20, which gives 60. At 2250 ms it is a quarter of the way from
    // 3 to 5, so 3.5, and the only known date, 7000, is taken as it is. The pair 0.00005 ms apart
    // is not interpolated, which avoids dividing by a gap of almost nothing.
    const Case cases[] = {
        {"before the first sample: the first, with its own time", stream, 200, stream[0]},
        {"after the last sample: the last", stream, 9000, stream[2]},
        {"between: the shorter list repeats its last value", stream, 1500, dated(1500, {2, 15, 60}, 6000)},
        {"one date: kept", stream, 2250, dated(2250, {3.5, 22.5}, 7000)},
        {"0.00005 ms apart: the earlier one unchanged",
         {sample(0, {1}), sample(0.00005, {3}), sample(10, {5})},
         0.00002,
         sample(0, {1})},
        {"one sample without values: the other's values",
         {sample(0, {}), sample(1000, {4, 5})},
         500,
         sample(500, {4, 5})},
        {"empty stream: time 0, nothing", {}, 500, TelemetryRawSample{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sampleRawStreamAt(c.list, c.t), c.expected);
        // Goes one past the longest value list, so the answer for a missing component is tested as
        // well.
        for (std::size_t index = 0; index < 4; ++index) {
            // The lookup of one component must agree with the lookup of the whole sample.
            const std::optional<double> component = rawComponentAt(c.list, c.t, index);
            if (index < c.expected.value.size()) {
                EXPECT_EQ(component, c.expected.value[index]);
            } else {
                EXPECT_EQ(component, std::nullopt);
            }
        }
    }
}

TEST(SeriesLookup, TrackTiltAndHeading) {
    const std::vector<TelemetryTrackPoint> track = {{0, 0, 0, 2, 0, 0, 46, 7}, {1000, 10, -4, 6, 1, 0.5, 47, 8}};
    // A quarter of the way along, so the values move by a quarter of their difference: 2 + 0.25 *
    // 4 = 3.
    EXPECT_EQ(trackPointAt(track, 250), (TelemetryTrackPoint{250, 2.5, -1, 3, 0.25, 0.125, 46.25, 7.25}));
    EXPECT_EQ(trackPointAt(track, -5), track[0]);
    // An empty track gives nothing, while an empty tilt list further down gives a default sample.
    EXPECT_EQ(trackPointAt({}, 5), std::nullopt);

    const std::vector<FourByFourTiltSample> tilt = {{0, 0, 10, FourByFourTiltSource::grav},
                                                    {100, 10, 20, FourByFourTiltSource::acclFallback}};
    // The angles are interpolated, but a source cannot be, so it is taken from the nearer sample.
    // At 40 of 100 ms that is the earlier one; exactly halfway, in the next check, it is the later
    // one.
    EXPECT_EQ(fourByFourTiltAt(tilt, 40), (FourByFourTiltSample{40, 4, 14, FourByFourTiltSource::grav}));
    EXPECT_EQ(fourByFourTiltAt(tilt, 50).source, FourByFourTiltSource::acclFallback);
    EXPECT_EQ(fourByFourTiltAt({}, 50), FourByFourTiltSample{});

    struct Case {
        std::vector<SmoothedHeadingSample> headings;
        double t;
        double expected;
    };
    // Headings turn the short way and come back into the range from 0 up to 360. From 350 to 10 is
    // +20, so a quarter of the way is 355 and the middle is 0, not 360. From 10 to 350 is -20, so
    // at 750 ms 10 - 15 = -5 reads as 355. For 90 to 270 both ways are equally long, and the
    // result goes up through 180.
    const Case cases[] = {
        {{{0, 350}, {1000, 10}}, 500, 0},  // through north, not through south
        {{{0, 350}, {1000, 10}}, 250, 355}, {{{0, 10}, {1000, 350}}, 750, 355},
        {{{0, 90}, {1000, 270}}, 500, 180}, {{}, 500, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(smoothedHeadingAt(c.headings, c.t), c.expected, 1e-9) << c.t;
    }
}

TEST(TelemetrySnapshotAt, ValuesFromEveryStream) {
    // A whole number of days since 1970, so its time of day is exactly 0. The rows 1500 ms
    // earlier, and 1500 ms before 1970, must both read 86400 - 1.5 = 86398.5 s; a plain remainder
    // of the negative date would come out below zero.
    const double midnight = 1700006400000.0;  // 2023-11-15 00:00:00 UTC
    struct Case {
        const char* name;
        std::shared_ptr<const TelemetryDataset> dataset;
        // In microseconds, whereas the sample times are in milliseconds.
        double positionUs;
        // Every row brings its own checks, because the fields that matter differ from case to
        // case.
        std::function<void(const TelemetrySnapshot&)> check;
    };
    // The first fix is at 1000 ms, which leaves room for a position before it. Speeds are in m/s
    // and altitudes in metres; the snapshot converts them.
    const auto twoFixes = datasetOf({sample(1000, {47, 8, 100, 5}), sample(2000, {47.001, 8, 200, 15})});
    const Case cases[] = {
        {"before the first fix: its values at the requested position", twoFixes, 0,
         [](const TelemetrySnapshot& s) {
             // The snapshot reports the position asked for, although its values come from the fix
             // at 1000 ms.
             EXPECT_EQ(s.positionMs, 0);
             EXPECT_DOUBLE_EQ(s.speedMph, 5 * 2.23693629);
             EXPECT_DOUBLE_EQ(s.speedKmh, 18);
             EXPECT_DOUBLE_EQ(s.altitudeFt, 328.084);
             EXPECT_EQ(s.latitudeDeg, 47);
         }},
        {"after the last fix", twoFixes, 9'000'000,
         [](const TelemetrySnapshot& s) {
             EXPECT_EQ(s.positionMs, 9000);
             EXPECT_DOUBLE_EQ(s.speedKmh, 54);
             EXPECT_DOUBLE_EQ(s.altitudeFt, 656.168);
         }},
        {"microseconds cut to whole milliseconds", twoFixes, 1'500'999,
         [](const TelemetrySnapshot& s) {
             EXPECT_EQ(s.positionMs, 1500);
             // Halfway between 5 and 15 m/s is 10 m/s, or 36 km/h. The remaining 999 microseconds
             // have to be dropped first, or the speed would come out slightly higher.
             EXPECT_DOUBLE_EQ(s.speedKmh, 36);
             EXPECT_GT(s.odometerMiles, 0.0);
             EXPECT_NEAR(*s.latitudeDeg, 47.0005, 1e-9);
         }},
        {"three GPS values: altitude, no speed of its own",
         datasetOf({sample(0, {47, 8, 100}), sample(1000, {47, 8, 130})}), 500'000,
         [](const TelemetrySnapshot& s) {
             // Halfway between 100 and 130 m.
             EXPECT_DOUBLE_EQ(s.altitudeFt, 115 * 3.28084);
             EXPECT_EQ(s.speedKmh, 0);
             EXPECT_GT(s.verticalSpeedFpm, 0);
         }},
        {"two GPS values: no altitude and no climb", datasetOf({sample(0, {47, 8}), sample(1000, {47.001, 8})}),
         500'000,
         [](const TelemetrySnapshot& s) {
             // A missing altitude reads as 0 and not as an empty value.
             EXPECT_EQ(s.altitudeFt, 0);
             EXPECT_EQ(s.verticalSpeedFpm, 0);
             // The heading comes from the positions alone: only the latitude grows.
             EXPECT_NEAR(s.headingDeg, 0, 1e-6);  // due north
         }},
        {"accelerometer in m/s²", datasetOf({}, {sample(0, {0.1, 0.2, 9.8})}), 0,
         [](const TelemetrySnapshot& s) {
             // The samples do not state their unit, so it has to be told from their size. This
             // vector is about 9.80 long and is divided by 9.80665; the one in the next row is
             // about 1 long and is kept as it is.
             EXPECT_NEAR(s.accelMagnitudeG, 1.0, 0.002);
             EXPECT_DOUBLE_EQ(s.accelXG, 0.1 / 9.80665);
             EXPECT_DOUBLE_EQ(s.accelYG, 0.2 / 9.80665);
         }},
        {"accelerometer in g", datasetOf({}, {sample(0, {0.01, 0.02, 1.0})}), 0,
         [](const TelemetrySnapshot& s) {
             EXPECT_DOUBLE_EQ(s.accelXG, 0.01);
             EXPECT_DOUBLE_EQ(s.accelMagnitudeG, std::sqrt(0.0001 + 0.0004 + 1.0));
             // With no gravity samples, the tilt falls back on the accelerometer and says so in
             // its source.
             EXPECT_EQ(s.fourByFourTiltSource, FourByFourTiltSource::acclFallback);
         }},
        {"gravity with two values: attitude from the accelerometer",
         datasetOf({}, {sample(0, {0, 1, 1})}, {sample(0, {5, 5})}), 0,
         [](const TelemetrySnapshot& s) {
             EXPECT_DOUBLE_EQ(s.pitchDeg, 0);
             // The second and third components are equal, which is a roll of 45 degrees. The
             // gravity sample lacks a third value and is passed over.
             EXPECT_DOUBLE_EQ(s.rollDeg, 45);
         }},
        {"gravity with three values wins", datasetOf({}, {sample(0, {0, 1, 1})}, {sample(0, {-1, 0, 1})}), 0,
         [](const TelemetrySnapshot& s) {
             // A first component of -1 against a third of 1 is a pitch of +45 degrees, so the sign
             // is turned round. The accelerometer alone would have given a roll of 45 instead.
             EXPECT_DOUBLE_EQ(s.pitchDeg, 45);
             EXPECT_DOUBLE_EQ(s.rollDeg, 0);
             EXPECT_EQ(s.fourByFourTiltSource, FourByFourTiltSource::grav);
         }},
        {"a fix at midnight UTC", datasetOf({dated(0, {47, 8, 0, 0}, midnight)}), 0,
         [](const TelemetrySnapshot& s) { EXPECT_EQ(s.timeOfDaySeconds, 0.0); }},
        {"1.5 s before midnight", datasetOf({dated(0, {47, 8, 0, 0}, midnight - 1500)}), 0,
         [](const TelemetrySnapshot& s) { EXPECT_EQ(s.timeOfDaySeconds, 86398.5); }},
        {"a date before 1970", datasetOf({dated(0, {47, 8, 0, 0}, -1500)}), 0,
         [](const TelemetrySnapshot& s) { EXPECT_EQ(s.timeOfDaySeconds, 86398.5); }},
        {"no streams at all: zeros, nothing optional", datasetOf({}), 5'000'000,
         [](const TelemetrySnapshot& s) { EXPECT_EQ(s, TelemetrySnapshot{}.copyWith({.positionMs = 5000})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.dataset->snapshotAt(c.positionUs, TelemetryDataMode::original));
    }
    // A position that is not finite cannot be turned into a time, so the result is the default
    // snapshot, position included.
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(twoFixes->snapshotAt(bad, TelemetryDataMode::original), TelemetrySnapshot{});
    }
}

// One dataset holds both GPS versions, and the mode picks one for every call. The repaired fixes
// have other speeds and altitudes at the same places and times, so a mix-up would show in the
// numbers.
TEST(TelemetrySnapshotAt, RepairedModeReadsTheRepairedGpsButNotTheMotionStreams) {
    const auto recorded =
        datasetOf({sample(0, {47, 8, 100, 5}), sample(1000, {47.001, 8, 100, 5})}, {sample(0, {0, 0, 1})});
    const auto repaired =
        recorded->withRepairedGps({sample(0, {47, 8, 300, 9}), sample(1000, {47.001, 8, 300, 9})}, std::nullopt);
    // Both modes are asked of the same object, which proves that adding the repaired fixes left
    // the recorded ones readable.
    const TelemetrySnapshot original = repaired->snapshotAt(500'000, TelemetryDataMode::original);
    const TelemetrySnapshot fixed = repaired->snapshotAt(500'000, TelemetryDataMode::repaired);
    EXPECT_DOUBLE_EQ(original.speedKmh, 18);
    EXPECT_DOUBLE_EQ(fixed.speedKmh, 9 * 3.6);
    EXPECT_DOUBLE_EQ(fixed.altitudeFt, 300 * 3.28084);
    // The accelerometer stream has no repaired version, so the mode must make no difference to it.
    EXPECT_EQ(fixed.accelMagnitudeG, original.accelMagnitudeG);
}

TEST(TelemetryRates, TurnRateAndClimbUseTheWindowTheyActuallyCover) {
    // Two GPS fixes are enough for a turn rate; the heading series is given directly.
    const std::vector<TelemetryRawSample> twoFixes = {sample(0, {47, 8}), sample(5000, {47, 8})};
    struct TurnCase {
        std::vector<SmoothedHeadingSample> headings;
        double t;
        double expected;
    };
    // In the first row 20 degrees in half a second make 40 degrees per second; the long way round,
    // -340 degrees, would give -680. The rows near the start fail if the change is divided by the
    // full window and not by the part that holds data.
    const TurnCase turns[] = {
        {{{1000, 350}, {1500, 10}}, 1250, 40},  // the short way round through north
        {{{0, 0}, {1000, 20}}, 500, 20},
        // Near the start the window is cut at 0: still 20 degrees per second, not half of it.
        {{{0, 0}, {1000, 20}}, 0, 20},
        {{{0, 0}, {1000, 20}}, 100, 20},
        {{{0, 0}, {1000, 20}}, -400, 0},  // nothing left of the window
    };
    for (const TurnCase& c : turns) {
        EXPECT_NEAR(turnRateAt(TelemetryMotionSeries{twoFixes, c.headings}, c.t), c.expected, 1e-9) << c.t;
    }
    // The headings would give 20 degrees per second, but a single fix is too little and the rate
    // is 0.
    EXPECT_EQ(turnRateAt(TelemetryMotionSeries{{sample(0, {47, 8})}, {{0, 0}, {1000, 20}}}, 500), 0);

    // A steady climb of 2 m/s reads 393.7 ft/min everywhere, the first 750 ms included.
    std::vector<TelemetryRawSample> climb;
    for (int index = 0; index <= 100; ++index) {
        // Rises 0.2 m every 100 ms, which is 2 m/s.
        climb.push_back(sample(index * 100.0, {47, 8, 500 + 0.2 * index, 10}));
    }
    const SmoothedHeadingSamples noHeadings = emptySharedList<SmoothedHeadingSample>();
    // The first times lie close to the start, where the window is cut short, and the last one well
    // inside the recording. The climb must read the same at each of them.
    for (const double t : {0.0, 300.0, 750.0, 5000.0}) {
        EXPECT_NEAR(verticalSpeedAt(TelemetryMotionSeries{climb, *noHeadings}, t), 2 * 3.28084 * 60, 1e-6) << t;
    }
    // Without fixes there is no climb to measure, and the answer is 0, not an empty value.
    EXPECT_EQ(verticalSpeedAt(TelemetryMotionSeries{{}, *noHeadings}, 0), 0);
}

// Uses drives whose forces can be worked out by hand. To the right is positive sideways, and
// speeding up is positive lengthwise.
TEST(DrivingGForce, SignsAndAxesOnSyntheticDrives) {
    constexpr double g = 9.80665;
    // Clockwise seen from above, north up: a right-hand circle of 50 m at 10 m/s.
    const double radius = 50;
    const double speed = 10;
    // Starts 50 m north of the centre and heads east, so the turn is to the right. The angle grows
    // by speed / radius = 0.2 radians a second, which makes a lap of about 31 s.
    const auto circle = datasetOf(gpsPath(
        60, [&](double t) { return radius * std::sin(speed / radius * t); },
        [&](double t) { return radius * std::cos(speed / radius * t); }, [&](double) { return speed; }));
    // Straight runs speeding up at 1.5 m/s², northward and eastward.
    const auto northward = datasetOf(gpsPath(
        20, [](double) { return 0.0; }, [](double t) { return 2 * t + 0.75 * t * t; },
        [](double t) { return 2 + 1.5 * t; }));
    const auto eastward = datasetOf(gpsPath(
        20, [](double t) { return 2 * t + 0.75 * t * t; }, [](double) { return 0.0; },
        [](double t) { return 2 + 1.5 * t; }));

    struct Case {
        const char* name;
        std::shared_ptr<const TelemetryDataset> dataset;
        double t;
        double lateralG;
        double longitudinalG;
        // Allowed difference in g. For the circle it is 2 percent of the expected 10² / 50 = 2
        // m/s², which is about 0.204 g.
        double tolerance;
    };
    // The circle is read at 40 s, in its second lap. The two straight runs expect the same 0.153 g
    // lengthwise and nothing sideways, so a result that depends on the compass direction would
    // fail one of them.
    const Case cases[] = {
        {"right-hand circle once the heading filter settled", circle, 40'000, speed * speed / radius / g, 0,
         0.02 * speed * speed / radius / g},
        {"speeding up northward", northward, 10'000, 0, 1.5 / g, 0.002},
        {"speeding up eastward", eastward, 10'000, 0, 1.5 / g, 0.002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case times are in milliseconds and the snapshot takes microseconds.
        const std::optional<DrivingGForce> force =
            c.dataset->snapshotAt(c.t * 1000, TelemetryDataMode::original).drivingGForce;
        ASSERT_TRUE(force.has_value());
        EXPECT_NEAR(force->lateralG, c.lateralG, c.tolerance);
        EXPECT_NEAR(force->longitudinalG, c.longitudinalG, c.tolerance);
    }
}

// Separates a known force of zero from an unknown one: a car that is nearly standing gets a value
// with both parts 0, while gaps, short recordings and bad readings give no value.
TEST(DrivingGForce, TooSlowIsZeroWhileTooLittleDataIsNone) {
    // A straight run north at constant speed, so only its length and speed decide the outcome.
    const auto rolling = [](double seconds, double speed) {
        return datasetOf(gpsPath(
            seconds, [](double) { return 0.0; }, [speed](double t) { return speed * t; },
            [speed](double) { return speed; }));
    };
    EXPECT_EQ(rolling(5, 0.5)->snapshotAt(2'000'000, TelemetryDataMode::original).drivingGForce, (DrivingGForce{0, 0}));
    // Fast enough, and read in the middle, but half a second of fixes is too little.
    EXPECT_EQ(rolling(0.5, 10)->snapshotAt(250'000, TelemetryDataMode::original).drivingGForce, std::nullopt);
    // Other values keep the last fix after the end of the recording; the driving force does not.
    EXPECT_EQ(rolling(5, 10)->snapshotAt(6'000'000, TelemetryDataMode::original).drivingGForce, std::nullopt)
        << "after the recording";

    // A 3 s hole in the fixes next to the position.
    auto gps = *rolling(10, 10)->gps();
    // Removes the fixes from 4.0 to 6.9 s. The position at 4.5 s then lies between fixes at 3.9
    // and 7.0 s, and interpolating across that gap must not count as data.
    gps.erase(gps.begin() + 40, gps.begin() + 70);
    EXPECT_EQ(datasetOf(gps)->snapshotAt(4'500'000, TelemetryDataMode::original).drivingGForce, std::nullopt);
    // A fix with a negative speed.
    gps = *rolling(10, 10)->gps();
    // Fix 50 is the one at exactly 5.0 s, the position asked for, and the fourth value is its
    // speed. One negative reading there is enough to withhold the force.
    gps[50].value[3] = -1;
    EXPECT_EQ(datasetOf(gps)->snapshotAt(5'000'000, TelemetryDataMode::original).drivingGForce, std::nullopt);
}
