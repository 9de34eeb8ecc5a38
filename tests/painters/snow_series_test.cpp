/*
 * These tests pin down the telemetry arithmetic behind the snow descent-rate and slope-angle
 * series, then the series themselves and the caches that hold them. Small synthetic tracks are
 * built with known speeds and drops, so expected rates and angles can be worked out by hand.
 * Altitudes are in feet and track distance in miles, while slopes are reasoned about in metres.
 * The cache tests depend on object identity and on when lists die, so the scope and lifetime of
 * each list is part of what they check. Cache sizes are compared with earlier readings where
 * entries from elsewhere may be present.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/sine_hash.h"
#include "painters/model/snow_descent_rate_series.h"
#include "painters/model/snow_slope_angle_series.h"
#include "painters/model/snow_telemetry_math.h"

namespace orvelle {
namespace {

// Tracks carry miles and altitudes feet, so the synthetic runs, described in metres, are converted
// with these before being handed to the series builders.
constexpr double kMilesPerMetre = 1.0 / 1609.344;
constexpr double kFeetPerMetre = 1.0 / 0.3048;

// Returns a pointer to a mutable list, so a test can keep it and append points while the cache
// sees the same object through a pointer to const.
std::shared_ptr<std::vector<TelemetryAltitudePoint>> altitudes(std::vector<TelemetryAltitudePoint> points) {
    return std::make_shared<std::vector<TelemetryAltitudePoint>>(std::move(points));
}

TEST(SnowTelemetryMath, TextsAndRoundNumbers) {
    struct Grouped {
        int64_t value;
        const char* text;
    };
    // The minus sign is not counted as a digit when grouping, and the smallest int64_t is included
    // because its magnitude does not fit in int64_t: plain negation would overflow.
    for (const auto& c : std::vector<Grouped>{{0, "0"},
                                              {999, "999"},
                                              {1000, "1,000"},
                                              {1234567, "1,234,567"},
                                              {-12345, "-12,345"},
                                              {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"}}) {
        EXPECT_EQ(formatGroupedInteger(c.value), c.text);
    }
    // Halves go away from zero in both directions; values beyond the integer range stop at its
    // limit, and NaN, which has no integer, becomes 0.
    EXPECT_EQ(roundedSaturating(2.5), 3);
    EXPECT_EQ(roundedSaturating(-2.5), -3);
    EXPECT_EQ(roundedSaturating(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(roundedSaturating(std::nan("")), 0);

    struct Nice {
        double x;
        double ceiling;
        double step;
    };
    // Zero and negative input give a default scale of 4 in steps of 0.25, while 4.0 itself goes up
    // to 5. From 2.2 to 50 the step is a fifth of the ceiling: 33 gives 50 and 10. For 0.3 a fifth
    // of 0.5 would be 0.1, but the step expected is 0.25.
    for (const auto& c : std::vector<Nice>{{0.0, 4.0, 0.25},
                                           {-3.0, 4.0, 0.25},
                                           {4.0, 5.0, 1.0},
                                           {10.0, 10.0, 2.0},
                                           {33.0, 50.0, 10.0},
                                           {50.0, 50.0, 10.0},
                                           {2.2, 2.5, 0.5},
                                           {0.3, 0.5, 0.25}}) {
        EXPECT_DOUBLE_EQ(niceCeiling(c.x), c.ceiling) << c.x;
        EXPECT_DOUBLE_EQ(niceTickStep(c.x), c.step) << c.x;
    }
    // NaN takes the same default ceiling as zero, whereas infinity passes through, so callers can
    // still receive a ceiling that is not finite.
    EXPECT_EQ(niceCeiling(std::nan("")), 4.0);
    EXPECT_TRUE(std::isinf(niceCeiling(std::numeric_limits<double>::infinity())));

    // The first argument is the peak, the second the current value. Glow ramps from 0 at 85 % of
    // the peak to 1 at 90 %: with a peak of 30 that is 25.5 to 27, and 26.25 lies halfway. Values
    // above the peak stay at 1, and a peak as small as 0.01 gives no glow at all.
    EXPECT_EQ(peakGlowIntensity(30.0, 0.85 * 30.0), 0.0);
    EXPECT_NEAR(peakGlowIntensity(30.0, 0.875 * 30.0), 0.5, 1e-9);
    EXPECT_EQ(peakGlowIntensity(30.0, 0.9 * 30.0), 1.0);
    EXPECT_EQ(peakGlowIntensity(30.0, 40.0), 1.0);
    EXPECT_EQ(peakGlowIntensity(0.01, 1.0), 0.0);
    // A peak so small that 85 % and 90 % meet: full glow at once.
    EXPECT_EQ(peakGlowIntensity(0.015, 0.014), 1.0);

    // The two bounds may come in either order: 10 and 0 describe the same range as 0 and 10.
    EXPECT_EQ(clampWithinRange(5.0, 10.0, 0.0), 5.0);
    EXPECT_EQ(clampWithinRange(-1.0, 10.0, 0.0), 0.0);
    EXPECT_EQ(clampWithinRange(11.0, 0.0, 10.0), 10.0);
}

TEST(SnowTelemetryMath, SineHashIsAFixedPseudoRandomInTheUnitRange) {
    EXPECT_EQ(sineHash(3, 100), sineHash(3, 100));
    EXPECT_NE(sineHash(3, 100), sineHash(4, 100));
    for (int i = 0; i < 200; ++i) {
        const double value = sineHash(i, i * 7);
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
    // Input that is not finite has no fractional part and gives 0. Negative input is measured from
    // the integer below, so -0.25 lies 0.75 above -1.
    EXPECT_EQ(fract(std::nan("")), 0.0);
    EXPECT_EQ(fract(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_DOUBLE_EQ(fract(-0.25), 0.75);
}

TEST(SnowTelemetryMath, TracksAreSampledWithHeldEndsAndInterpolation) {
    // The last two points are 0.0005 ms apart and the last speed exceeds 1, which sets up both the
    // near-duplicate and the clamping checks below. Halfway between the first two, 0.2 and 0.6
    // give 0.4.
    const std::vector<TelemetryTrackPoint> track = {
        {.ctsMs = 1000, .speedNorm = 0.2}, {.ctsMs = 2000, .speedNorm = 0.6}, {.ctsMs = 2000.0005, .speedNorm = 1.4}};
    EXPECT_EQ(speedFractionAt({}, 1500), 0.0);
    EXPECT_DOUBLE_EQ(speedFractionAt(track, 0), 0.2);
    EXPECT_DOUBLE_EQ(speedFractionAt(track, 1500), 0.4);
    EXPECT_DOUBLE_EQ(speedFractionAt(track, 5000), 1.0);       // clamped
    // Plain interpolation would give 0.6 + 0.4 × 0.8 = 0.92 here; the earlier point's value is
    // expected instead of dividing by so small a gap.
    EXPECT_DOUBLE_EQ(speedFractionAt(track, 2000.0002), 0.6);  // neighbours under 0.001 ms apart
    EXPECT_DOUBLE_EQ(speedFractionAt(track, std::nan("")), 0.2);
    // An empty list is reported as no value by one lookup and as 0 by the other, so a caller that
    // must tell sea level from missing data needs the first.
    EXPECT_FALSE(altitudeAt({}, 0).has_value());
    EXPECT_EQ(altitudeAtOrZero({}, 0), 0.0);
    // Huge values of opposite sign interpolate without overflowing.
    const std::vector<TelemetryAltitudePoint> wild = {{0, 1e308}, {10, -1e308}};
    // The difference of the two altitudes is 2e308, beyond the largest double, so a formula that
    // subtracts the ends first would reach infinity.
    EXPECT_TRUE(std::isfinite(*altitudeAt(wild, 5)));
}

TEST(SnowDescentRateSeries, RatesAreLossesOverTwoAndAHalfSecondsSmoothed) {
    // Falling 10 ft/s from 0 to 20 s, then climbing.
    std::vector<TelemetryAltitudePoint> points;
    for (int i = 0; i <= 40; ++i) {
        const double t = i * 1000.0;
        points.push_back({t, i <= 20 ? 1000.0 - 10.0 * i : 800.0 + 10.0 * (i - 20)});
    }
    // The 5 ft/s expected at time 0 comes from a window reaching 1.25 s to either side: 1000 ft is
    // held before the start, 987.5 ft is reached at 1.25 s, and 12.5 ft over 2.5 s is 5 ft/s.
    const auto series = buildDescentRateSeries(points);
    ASSERT_EQ(series->timesMs.size(), 201u);  // every 200 ms over 40 s, both ends
    EXPECT_EQ(series->timesMs[1], 200.0);
    EXPECT_EQ(series->pointCount, 41);
    // At 10 s the rate has settled at 10 ft/s; smoothing starts from the first raw rate (5 ft/s:
    // the window before the start holds the first altitude).
    EXPECT_NEAR(series->ratesFtPerSec[0], 5.0, 1e-9);
    EXPECT_NEAR(sampleSeriesAt(series->timesMs, series->ratesFtPerSec, 10000), 10.0, 1e-4);
    EXPECT_NEAR(series->peakRate, 10.0, 1e-4);
    // Climbing counts as a rate of 0, not a negative one, so the smoothed rate decays towards 0
    // and the remainder after some 20 s of climbing is tiny.
    EXPECT_LT(sampleSeriesAt(series->timesMs, series->ratesFtPerSec, 40000), 0.01);
    for (const double rate : series->ratesFtPerSec) {
        EXPECT_GE(rate, 0.0);
    }

    // Climbing only: rate 0 everywhere.
    const auto climb = buildDescentRateSeries({{0, 100}, {5000, 200}, {9000, 400}});
    EXPECT_EQ(climb->peakRate, 0.0);
    // Shorter than 1 ms: one sample.
    const auto instant = buildDescentRateSeries({{5, 100}, {5.5, 0}});
    // Sample times count from the first point, not from the clip's own clock: the list starts at 5
    // ms and its sample is at 0.
    EXPECT_EQ(instant->timesMs, std::vector<double>{0.0});
    EXPECT_EQ(instant->pointCount, 2);
    EXPECT_EQ(buildDescentRateSeries({{5, 100}}), SnowDescentRateSeries::empty());
}

TEST(SnowDescentRateSeries, ABogusTimeDecadesOffIsSampledCoarselyAndEndsAtOnce) {
    // A logger's 1989 fix sorted before a 2019 run: thirty years of span.
    const double run = 30.0 * 365.25 * 24 * 3600 * 1000;
    // Both five-second limits below are measured from this one start, so the second covers the two
    // kinds of series together.
    const auto started = std::chrono::steady_clock::now();
    // At 200 ms a step, thirty years would need about 4.7 billion samples, so the step must widen
    // to keep within the cap.
    const auto series = buildDescentRateSeries({{0, 5000}, {run, 4000}, {run + 60000, 3000}});
    EXPECT_LE(static_cast<int64_t>(series->timesMs.size()), kMaxDescentRateSamples);
    EXPECT_GT(series->timesMs.size(), 1000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Lists that span less than the cap keep the 200 ms step.
    const double hours47 = 47.0 * 3600 * 1000;
    // 47 hours at 200 ms is 846,001 samples, which must still fit under the cap for the step to
    // stay unchanged.
    const auto long_ = buildDescentRateSeries({{0, 10}, {hours47, 0}});
    EXPECT_EQ(long_->timesMs[1] - long_->timesMs[0], 200.0);

    const auto slope = buildSlopeAngleSeries(
        {{.ctsMs = 0, .odometerMiles = 0}, {.ctsMs = run + 60000, .odometerMiles = 10}}, {{0, 5000}, {run + 60000, 0}});
    EXPECT_LE(static_cast<int64_t>(slope->timesMs.size()), kMaxSlopeAngleSamples);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SnowDescentRateSeries, CacheFollowsTheListObject) {
    auto list = altitudes({{0, 100}, {1000, 90}, {2000, 80}});
    const TelemetryAltitudePoints shared = list;
    const auto first = descentRateSeriesFor(shared);
    // Comparing the returned pointers checks that the very same series came back, not merely an
    // equal one.
    EXPECT_EQ(descentRateSeriesFor(shared), first);

    // The same object grown in place: rebuilt.
    list->push_back({3000, 70});
    // The list's address has not changed, so a cache keyed on the address alone would return the
    // stale three-point series; the recorded input must be compared too.
    const auto grown = descentRateSeriesFor(shared);
    EXPECT_NE(grown, first);
    EXPECT_EQ(grown->pointCount, 4);

    // An equal list built anew gets its own series.
    const TelemetryAltitudePoints copy = std::make_shared<const std::vector<TelemetryAltitudePoint>>(*list);
    const auto other = descentRateSeriesFor(copy);
    EXPECT_NE(other, grown);
    // The sample times match although the series are different objects, which shows that the key
    // is the list object and not its contents.
    EXPECT_EQ(other->timesMs, grown->timesMs);

    // Short lists never enter the cache; lists that die leave it on the next insertion.
    const std::size_t before = snowDescentRateSeriesCacheSize();
    EXPECT_EQ(descentRateSeriesFor(altitudes({{0, 1}})), SnowDescentRateSeries::empty());
    EXPECT_EQ(snowDescentRateSeriesCacheSize(), before);
    // Each list dies at the end of its pass and is dropped by the next pass's insertion, so at
    // most the last one lingers. A cache that kept its lists alive would grow by 50.
    for (int i = 0; i < 50; ++i) {
        const TelemetryAltitudePoints perFrame = altitudes({{0, 100}, {1000.0 + i, 50}});
        descentRateSeriesFor(perFrame);
    }
    EXPECT_LE(snowDescentRateSeriesCacheSize(), before + 1);
}

// A track moving at `metresPerSecond` and an altitude track falling at `dropPerSecond` metres
// per second, both from 0 to `seconds`, one point per second.
struct Tracks {
    TelemetryTrackPoints track;
    TelemetryAltitudePoints altitude;
};
Tracks steadyRun(double seconds, double metresPerSecond, double dropPerSecond) {
    std::vector<TelemetryTrackPoint> track;
    std::vector<TelemetryAltitudePoint> altitude;
    // Both ends are included, so 30 seconds make 31 points; the point counts expected further down
    // rely on this.
    for (int i = 0; i <= static_cast<int>(seconds); ++i) {
        track.push_back({.ctsMs = i * 1000.0, .odometerMiles = i * metresPerSecond * kMilesPerMetre});
        altitude.push_back({i * 1000.0, (2000.0 - i * dropPerSecond) * kFeetPerMetre});
    }
    return {makeSharedList(track), makeSharedList(altitude)};
}

TEST(SnowSlopeAngleSeries, AnglesOfRealDescentsOnly) {
    // 10 m/s along the track losing 10 m/s of height: 45°, reached through the 5.5° limit.
    const Tracks steep = steadyRun(60, 10, 10);
    const auto series = buildSlopeAngleSeries(*steep.track, *steep.altitude);
    // 121 samples over 60 s means one every 500 ms, so index 60 is the middle of the run, at 30 s.
    ASSERT_EQ(series->timesMs.size(), 121u);
    EXPECT_NEAR(series->anglesDeg[60], 45.0, 0.01);
    EXPECT_LE(series->peakAngleDeg, 45.0 + 1e-9);

    struct Case {
        const char* name;
        double metresPerSecond;
        double dropPerSecond;
        double expected;
    };
    // Each row trips one rule over the 4 s window: 2.9 m/s covers 11.6 m, under 12; a drop of 0.1
    // m/s loses 0.4 m, under 0.6; and 100 m down for 12 along would be about 83° without the cap.
    for (const auto& c : std::vector<Case>{
             {"climb", 10, -5, 0.0},
             {"slow (under 12 m in 4 s)", 2.9, 1, 0.0},
             {"flat (under 0.6 m lost in 4 s)", 10, 0.1, 0.0},
             {"cliff capped at 60", 12, 100, 60.0},
         }) {
        const Tracks tracks = steadyRun(60, c.metresPerSecond, c.dropPerSecond);
        const auto built = buildSlopeAngleSeries(*tracks.track, *tracks.altitude);
        for (const double angle : built->anglesDeg) {
            EXPECT_LE(angle, 60.0) << c.name;
        }
        EXPECT_NEAR(built->anglesDeg[60], c.expected, 0.01) << c.name;
    }

    // Overlap under 1 ms: one sample, with the input record.
    const auto touching = buildSlopeAngleSeries({{.ctsMs = 0}, {.ctsMs = 1000}}, {{1000, 0}, {1000.5, 0}});
    // The track ends at the instant the altitudes begin, 1000 ms, so the overlap is a single
    // moment, and time 0 of the series is the start of that overlap.
    EXPECT_EQ(touching->timesMs, std::vector<double>{0.0});
    EXPECT_EQ(touching->trackPointCount, 2);
    EXPECT_EQ(touching->lastAltitudeTimeMs, 1000.5);
}

TEST(SnowSlopeAngleSeries, SmoothingTakesTheFirstAngleUnblendedAndLimitsJumps) {
    // Standing for 10 s, 10° for 20 s, standing again, then 30°. While the rider stands the
    // window sees distance and height from one slope only, so its angle is that slope's exactly.
    const double speed = 20.0;  // m/s while moving
    const double pi = 3.14159265358979323846;
    std::vector<TelemetryTrackPoint> track;
    std::vector<TelemetryAltitudePoint> altitude;
    double distance = 0.0;
    double height = 1000.0;
    // Seconds 10 to 30 descend at 10°, 30 to 40 stand still, and 40 to 60 descend at 30°. Distance
    // grows by the horizontal run, so the height lost per second is speed times the tangent.
    for (int i = 0; i <= 60; ++i) {
        if (i > 10 && i <= 30) {
            distance += speed;
            height -= speed * std::tan(10.0 * pi / 180.0);
        } else if (i > 40) {
            distance += speed;
            height -= speed * std::tan(30.0 * pi / 180.0);
        }
        track.push_back({.ctsMs = i * 1000.0, .odometerMiles = distance * kMilesPerMetre});
        altitude.push_back({i * 1000.0, height * kFeetPerMetre});
    }
    const auto series = buildSlopeAngleSeries(track, altitude);
    std::size_t first = 0;
    while (first < series->anglesDeg.size() && series->anglesDeg[first] == 0.0) {
        ++first;
    }
    ASSERT_LT(first, series->anglesDeg.size());
    EXPECT_NEAR(series->anglesDeg[first], 10.0, 1e-6);  // not blended from 0
    // Held through the second stop, then the jump of the median to 30° is limited to 15.5° and
    // blended: 0.2 × 15.5 + 0.8 × 10.
    const std::size_t stop = 36 * 2;
    // Index 72 is 36 s, well inside the second stop. A rider who stands after a descent keeps the
    // last angle instead of falling back to 0.
    EXPECT_NEAR(series->anglesDeg[stop], 10.0, 1e-6);
    std::size_t jump = stop;
    while (jump < series->anglesDeg.size() && std::abs(series->anglesDeg[jump] - 10.0) < 1e-6) {
        ++jump;
    }
    ASSERT_LT(jump, series->anglesDeg.size());
    // The limit lets the target move 5.5° from the previous angle and a fifth of that is taken, so
    // a sample can rise by at most 1.1°, here from 10 to 11.1.
    EXPECT_NEAR(series->anglesDeg[jump], 11.1, 1e-6);
    // The angle is still approaching 30° when the track ends, so the last sample is also the
    // highest.
    EXPECT_NEAR(series->peakAngleDeg, series->anglesDeg.back(), 1e-9);
}

TEST(SnowSlopeAngleSeries, CacheKeepsOneSeriesPerPairOfListObjects) {
    Tracks tracks = steadyRun(30, 10, 3);
    // A single altitude has no slope, so the shared empty series comes back and nothing is stored
    // for this track.
    EXPECT_EQ(slopeAngleSeriesFor(tracks.track, makeSharedList<TelemetryAltitudePoint>({{0, 0}})),
              SnowSlopeAngleSeries::empty());
    EXPECT_EQ(snowSlopeAngleSeriesCacheSizeFor(tracks.track), 0u);

    const auto first = slopeAngleSeriesFor(tracks.track, tracks.altitude);
    EXPECT_EQ(slopeAngleSeriesFor(tracks.track, tracks.altitude), first);
    // A second altitude list of the same track sits beside the first.
    const Tracks other = steadyRun(30, 10, 6);
    const auto second = slopeAngleSeriesFor(tracks.track, other.altitude);
    EXPECT_NE(second, first);
    EXPECT_EQ(snowSlopeAngleSeriesCacheSizeFor(tracks.track), 2u);
    // Storing the second pair must not push out the first, or two views using different altitude
    // lists would rebuild each other's series on every call.
    EXPECT_EQ(slopeAngleSeriesFor(tracks.track, tracks.altitude), first);

    // The track grown in place: rebuilt.
    auto growing = std::make_shared<std::vector<TelemetryTrackPoint>>(*tracks.track);
    const TelemetryTrackPoints growingList = growing;
    const auto before = slopeAngleSeriesFor(growingList, tracks.altitude);
    growing->push_back({.ctsMs = 31000, .odometerMiles = growing->back().odometerMiles + 0.01});
    const auto after = slopeAngleSeriesFor(growingList, tracks.altitude);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->trackPointCount, 32);
    // The series records what it was built from, and this check compares that record with the
    // lists: the old series, made from 31 points, no longer fits the 32-point track.
    EXPECT_TRUE(seriesFitsTracks(*after, *growing, *tracks.altitude));
    EXPECT_FALSE(seriesFitsTracks(*before, *growing, *tracks.altitude));

    // A track list that dies leaves the cache at the next insertion.
    const std::size_t live = snowSlopeAngleSeriesCacheSize();
    {
        // The inner block ends the life of these lists while their cache entry remains; the
        // insertion for the next run then removes it, so the count rises by one and not by two.
        const Tracks passing = steadyRun(10, 10, 3);
        slopeAngleSeriesFor(passing.track, passing.altitude);
    }
    const Tracks next = steadyRun(10, 10, 3);
    slopeAngleSeriesFor(next.track, next.altitude);
    EXPECT_EQ(snowSlopeAngleSeriesCacheSize(), live + 1);
}

TEST(SnowSlopeAngleSeries, DistanceAndAltitudeLookups) {
    const std::vector<TelemetryTrackPoint> track = {{.ctsMs = 0, .odometerMiles = 0},
                                                    {.ctsMs = 1000, .odometerMiles = 1}};
    EXPECT_DOUBLE_EQ(distanceMetresAt(track, -5), 0.0);
    // Lookups convert to metres: half a mile is 804.672 m, and times before or after the track
    // hold its end values.
    EXPECT_DOUBLE_EQ(distanceMetresAt(track, 500), 804.672);
    EXPECT_DOUBLE_EQ(distanceMetresAt(track, 5000), 1609.344);
    const std::vector<TelemetryAltitudePoint> altitude = {{0, 0}, {1000, 1000}};
    // A quarter of the way to 1000 ft is 250 ft, which is 76.2 m.
    EXPECT_DOUBLE_EQ(altitudeMetresAt(altitude, 250), 76.2);
}

}  // namespace
}  // namespace orvelle
