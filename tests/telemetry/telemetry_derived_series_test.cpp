#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "telemetry/model/telemetry_derived_series.h"
#include "telemetry_test_data.h"

using orvelle::buildAltitudePoints;
using orvelle::buildFourByFourTilt;
using orvelle::buildHeadingSamples;
using orvelle::buildTrackPoints;
using orvelle::FourByFourTiltSource;
using orvelle::haversineMeters;
using orvelle::smoothHeading;
using orvelle::TelemetryRawSample;
using orvelle::testing::sample;

TEST(TelemetryDerivedSeries, OneDegreeOfLatitude) {
    const auto points = buildTrackPoints({sample(0, {10, 20, 0, 2}), sample(1000, {11, 20, 0, 4})});
    ASSERT_EQ(points.size(), 2u);
    const double a = std::pow(std::sin(0.5 * std::numbers::pi / 180.0), 2.0);
    const double expectedMiles = 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a)) * 6.371e6 / 1609.344;
    EXPECT_DOUBLE_EQ(points[1].odometerMiles, expectedMiles);
    EXPECT_NEAR(points[1].odometerMiles, 69.09, 0.005);
    EXPECT_NEAR(points[1].yMeters, 111194.93, 0.005);
    EXPECT_EQ(points[1].xMeters, 0.0);
    EXPECT_EQ(points[0].odometerMiles, 0.0);
    EXPECT_EQ(points[0].speedNorm, 0.0);
    EXPECT_EQ(points[1].speedNorm, 1.0);
    EXPECT_EQ(points[1].latitudeDeg, 11.0);
    // East of the first point the projection shrinks with the cosine of the mean latitude.
    const auto east = buildTrackPoints({sample(0, {60, 0}), sample(1, {60, 1})});
    EXPECT_NEAR(east[1].xMeters, 111194.93 * std::cos(60.0 * std::numbers::pi / 180.0), 0.005);
    // Antipodal points: rounding must not turn the distance into NaN.
    EXPECT_NEAR(haversineMeters(0, 0, 0, 180), std::numbers::pi * 6.371e6, 1e-3);
    EXPECT_TRUE(std::isfinite(haversineMeters(45, 10, -45, -170)));
}

TEST(TelemetryDerivedSeries, TrackPointsWithMissingComponents) {
    EXPECT_TRUE(buildTrackPoints({}).empty());
    EXPECT_TRUE(buildTrackPoints({sample(0, {10}), sample(1, {10, 20, 0, 5})}).empty());

    const auto single = buildTrackPoints({sample(5, {10, 20, 100, 3})});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], (orvelle::TelemetryTrackPoint{5, 0, 0, 3, 0, 0, 10, 20}));

    const auto sameSpeed = buildTrackPoints({sample(0, {10, 20, 0, 3}), sample(1, {10.1, 20, 0, 3})});
    EXPECT_EQ(sameSpeed[1].speedNorm, 0.0);
    const auto noSpeed = buildTrackPoints({sample(0, {10, 20}), sample(1, {10.1, 20})});
    EXPECT_EQ(noSpeed[0].speedNorm, 0.0);
    EXPECT_EQ(noSpeed[1].speedNorm, 0.0);

    // Speeds 2..6: a sample without speed reads 0 (clamped to 0); one without components sits at
    // the first point's coordinates.
    const auto mixed = buildTrackPoints({sample(0, {10, 20, 0, 2}), sample(1, {10.1, 20.1}), sample(2, {}),
                                         sample(3, {10.2, 20, 0, 6}), sample(4, {10.2, 20, 0, 4})});
    ASSERT_EQ(mixed.size(), 5u);
    EXPECT_EQ(mixed[1].speedMps, 0.0);
    EXPECT_EQ(mixed[1].speedNorm, 0.0);
    EXPECT_EQ(mixed[2].latitudeDeg, 10.0);
    EXPECT_EQ(mixed[2].longitudeDeg, 20.0);
    EXPECT_EQ(mixed[2].xMeters, 0.0);
    EXPECT_EQ(mixed[4].speedNorm, 0.5);
    // The odometer runs through the substituted coordinates too: out to (10.1, 20.1) and back.
    EXPECT_DOUBLE_EQ(mixed[2].odometerMiles, 2.0 * haversineMeters(10, 20, 10.1, 20.1) / 1609.344);
}

TEST(TelemetryDerivedSeries, HeadingFilterStep) {
    struct Case {
        std::optional<double> maxStep;
        std::optional<double> previous;
        double dtMs;
        double target;
        double expected;
    };
    const double share = 1.0 - std::exp(-1.0);  // one time constant
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1000, -90, 270},           // no previous: the target, wrapped
        {std::nullopt, 40, 0, 370, 10},                         // no time step: the target
        {std::nullopt, 350, 1200, 10, 350 + 20 * share - 360},  // through north, never through 180
        {std::nullopt, 10, 1200, 350, 370 - 20 * share},
        {5.0, 0, 1200, 90, 5},                                  // clamped to the largest step
        {5.0, 0, 1200, 270, 355},
        {0.0, 0, 1200, 90, 90 * share},                         // a step of 0 means no limit
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(smoothHeading(c.maxStep, c.previous, c.dtMs, c.target), c.expected, 1e-9) << c.previous.value_or(-1) << " -> " << c.target;
    }
}

TEST(TelemetryDerivedSeries, HeadingSamples) {
    EXPECT_TRUE(buildHeadingSamples({sample(0, {10, 20, 0, 5})}).empty());

    // Standing still: every sample keeps the first heading (the bearing to the second sample, east).
    const auto still = buildHeadingSamples({sample(0, {0, 0, 0, 0}), sample(1000, {0, 0.001, 0, 0}),
                                            sample(2000, {0.001, 0.001, 0, 0}), sample(3000, {0.001, 0, 0, 0})});
    ASSERT_EQ(still.size(), 4u);
    for (const auto& heading : still) {
        EXPECT_NEAR(heading.headingDeg, 90.0, 1e-9);
    }

    // At 2 m/s the course turns at most 5 degrees per second; the last sample, being its own
    // successor, turns back towards 0.
    const auto slowTurn = buildHeadingSamples({sample(0, {0, 0, 0, 2}), sample(1000, {0.001, 0, 0, 2}),
                                               sample(2000, {0.001, 0.001, 0, 2}), sample(3000, {0.001, 0.002, 0, 2})});
    ASSERT_EQ(slowTurn.size(), 4u);
    EXPECT_NEAR(slowTurn[0].headingDeg, 0.0, 1e-9);
    EXPECT_NEAR(slowTurn[1].headingDeg, 5.0, 1e-9);
    EXPECT_NEAR(slowTurn[2].headingDeg, 10.0, 1e-9);
    EXPECT_NEAR(slowTurn[3].headingDeg, 5.0, 1e-9);
    EXPECT_EQ(slowTurn[3].ctsMs, 3000.0);

    // Fast, heading 350 then a turn to 10: the filter passes through north.
    const auto fast = buildHeadingSamples({sample(0, {0, 0.001, 0, 20}), sample(1000, {0.01, -0.00076, 0, 20}),
                                           sample(2000, {0.02, 0.001, 0, 20})});
    EXPECT_NEAR(fast[0].headingDeg, 350.0, 0.1);
    EXPECT_TRUE(fast[1].headingDeg > 350.0 || fast[1].headingDeg < 10.0) << fast[1].headingDeg;
}

TEST(TelemetryDerivedSeries, AltitudeInFeetOfSamplesThatHaveOne) {
    const auto points = buildAltitudePoints({sample(0, {1, 2, 100}), sample(1, {1, 2}), sample(2, {1, 2, -10, 3})});
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (orvelle::TelemetryAltitudePoint{0, 328.084}));
    EXPECT_EQ(points[1], (orvelle::TelemetryAltitudePoint{2, -32.8084}));
}

TEST(TelemetryDerivedSeries, FourByFourTilt) {
    // Gravity in m/s² or in g gives the same angles; all-zero and short samples are skipped.
    for (const double unit : {9.81, 1.0}) {
        const auto tilt = buildFourByFourTilt({}, {sample(0, {0, 0, 0}), sample(5, {1, 2}), sample(10, {0, 0, unit})});
        ASSERT_EQ(tilt.size(), 1u);
        EXPECT_EQ(tilt[0].ctsMs, 10.0);
        EXPECT_DOUBLE_EQ(tilt[0].pitchDeg, 90.0);
        EXPECT_EQ(tilt[0].rollDeg, 0.0);
        EXPECT_EQ(tilt[0].source, FourByFourTiltSource::grav);
    }
    const auto fallback = buildFourByFourTilt({sample(0, {1, 0, 0}), sample(100, {1, 0, 0})}, {});
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_EQ(fallback[1].source, FourByFourTiltSource::acclFallback);
    EXPECT_DOUBLE_EQ(fallback[1].rollDeg, 90.0);
    EXPECT_TRUE(buildFourByFourTilt({}, {}).empty());

    // Angles inside ±0.03 are emitted as 0, but the filter goes on from their exact value.
    const auto pitchSample = [](double cts, double degrees) {
        const double radians = degrees * std::numbers::pi / 180.0;
        return sample(cts, {0, std::cos(radians), std::sin(radians)});
    };
    const auto small = buildFourByFourTilt({}, {pitchSample(0, 0.02), pitchSample(100, 0.05)});
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].pitchDeg, 0.0);
    const double tau = 240.0 - (0.03 / 0.1 / 120.0) * 150.0;
    EXPECT_NEAR(small[1].pitchDeg, 0.02 + (1.0 - std::exp(-100.0 / tau)) * 0.03, 1e-9);

    // A single spike is taken out by the median of three.
    const auto spike = buildFourByFourTilt({}, {pitchSample(0, 10), pitchSample(1000, 10), pitchSample(2000, 60),
                                                pitchSample(3000, 10)});
    EXPECT_NEAR(spike[2].pitchDeg, 10.0, 1e-9);
}
