/*
 * Turns one playback position into a set of instrument readings by sampling a dataset's GPS,
 * accelerometer, gravity, track and tilt lists at that time. snapshotAt bundles the GPS samples
 * and headings of the chosen data mode into one series and hands it to the free functions, so
 * their figures agree on the source. Turn rate and vertical speed are differences across a short
 * window, while the driving force fits a line through nine results of gpsMotionSampleAt. No state
 * is kept between calls, so instants can be asked for in any order.
 */
#include "telemetry/model/telemetry_instant.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_derived_series.h"
#include "telemetry/model/telemetry_series_lookup.h"
#include "core/angles.h"

namespace orvelle {

namespace {

constexpr double standardGravity = 9.80665;
constexpr double mphPerMps = 2.23693629;
constexpr double kmhPerMps = 3.6;
constexpr double secondsPerDay = 86400.0;

constexpr double bearingLookAheadMs = 200.0;
constexpr double turnRateHalfWindowMs = 250.0;
constexpr double verticalSpeedHalfWindowMs = 750.0;
constexpr double gForceHalfWindowMs = 600.0;
constexpr double gForceMinimumSpanMs = 600.0;
constexpr int gForceInstants = 9;
constexpr double gForceMinimumPeakMps = 1.0;
constexpr double motionMaximumGapMs = 2000.0;
// Accelerometer vectors longer than this (summed components) are taken to be in m/s², not g.
constexpr double metersPerSecondSquaredThreshold = 6.0;

double componentOr(const std::vector<double>& values, std::size_t index, double fallback) {
    return index < values.size() ? values[index] : fallback;
}

// A fix the motion sampler can use: four finite components, a plausible position, a speed.
bool usableMotionFix(const TelemetryRawSample& sample) {
    if (sample.value.size() < 4) {
        return false;
    }
    // The altitude at index 2 is tested too, so a NaN there rejects the fix although the motion
    // sample does not use it.
    for (std::size_t index = 0; index < 4; ++index) {
        if (!std::isfinite(sample.value[index])) {
            return false;
        }
    }
    return std::abs(sample.value[0]) <= 90.0 && std::abs(sample.value[1]) <= 180.0 && sample.value[3] >= 0.0;
}

double gpsAltitudeAt(const TelemetryMotionSeries& series, double timeMs) {
    return rawComponentAt(series.gps, timeMs, 2).value_or(0.0);
}

}  // namespace

// The choice rests on the series and not on the time, so both ends of a turn-rate window read the
// same source.
double headingAt(const TelemetryMotionSeries& series, double timeMs) {
    if (!series.headings.empty()) {
        return smoothedHeadingAt(series.headings, timeMs);
    }
    return gpsBearingAt(series, timeMs);
}

double gpsBearingAt(const TelemetryMotionSeries& series, double timeMs) {
    if (series.gps.size() <= 1) {
        return 0.0;
    }
    const TelemetryRawSample from = sampleRawStreamAt(series.gps, timeMs);
    const TelemetryRawSample to = sampleRawStreamAt(series.gps, timeMs + bearingLookAheadMs);
    if (from.value.size() < 2 || to.value.size() < 2) {
        return 0.0;
    }
    const double latitude1 = radians(from.value[0]);
    const double latitude2 = radians(to.value[0]);
    const double deltaLongitude = radians(to.value[1] - from.value[1]);
    const double bearing = std::atan2(std::sin(deltaLongitude) * std::cos(latitude2),
                                      std::cos(latitude1) * std::sin(latitude2) -
                                          std::sin(latitude1) * std::cos(latitude2) * std::cos(deltaLongitude));
    // atan2 answers from -180 to 180 degrees; adding 360 before the remainder turns -90 into 270
    // and leaves 90 as it is.
    return std::fmod(degrees(bearing) + 360.0, 360.0);
}

double turnRateAt(const TelemetryMotionSeries& series, double timeMs) {
    if (series.gps.size() < 2) {
        return 0.0;
    }
    // The window may not reach before the recording; the rate is over the part that is left, so
    // the first quarter second does not read half the true rate.
    const double lowerMs = std::max(0.0, timeMs - turnRateHalfWindowMs);
    const double upperMs = timeMs + turnRateHalfWindowMs;
    const double windowSeconds = (upperMs - lowerMs) / 1000.0;
    // The negated test also catches a NaN time, along with times of -250 ms or earlier, which
    // leave no window.
    if (!(windowSeconds > 0.0)) {
        return 0.0;
    }
    // Headings restart at 0, so the difference is wrapped: from 350 to 10 degrees is a turn of 20,
    // not -340, and over 0.5 s gives 40 degrees per second.
    const double turn = wrapDegreesToHalfTurn(headingAt(series, upperMs) - headingAt(series, lowerMs));
    return turn / windowSeconds;
}

double verticalSpeedAt(const TelemetryMotionSeries& series, double timeMs) {
    if (series.gps.empty()) {
        return 0.0;
    }
    const double lowerMs = std::max(0.0, timeMs - verticalSpeedHalfWindowMs);
    const double upperMs = timeMs + verticalSpeedHalfWindowMs;
    const double windowMinutes = (upperMs - lowerMs) / 60000.0;
    if (!(windowMinutes > 0.0)) {
        return 0.0;
    }
    // A full window is 0.025 minutes, so a climb of 1 m, about 3.28 ft, reads as roughly 131
    // ft/min.
    const double climbMeters = gpsAltitudeAt(series, upperMs) - gpsAltitudeAt(series, lowerMs);
    return climbMeters * feetPerMeter / windowMinutes;
}

std::optional<GpsMotionSample> gpsMotionSampleAt(const TelemetryMotionSeries& series, double timeMs) {
    const std::vector<TelemetryRawSample>& gps = series.gps;
    if (gps.size() < 2) {
        return std::nullopt;
    }
    const SeriesBracket bracket = bracketSeries(
        gps.size(), timeMs, [&gps](std::size_t index) { return gps[index].cts; }, false);
    const TelemetryRawSample& a = gps[bracket.lower];
    const TelemetryRawSample& b = gps[bracket.upper];
    const double gapMs = b.cts - a.cts;
    // This must come before the division by gapMs: two fixes with one timestamp would divide by
    // zero, and a NaN gap fails the negated comparison.
    if (!(gapMs > 0.0) || gapMs > motionMaximumGapMs || !usableMotionFix(a) || !usableMotionFix(b)) {
        return std::nullopt;
    }
    // With 10 m/s at 1000 ms and 12 m/s at 1200 ms, 1050 ms gives 10 + 2 * 50 / 200 = 10.5 m/s.
    const double speed = a.value[3] + (b.value[3] - a.value[3]) * (timeMs - a.cts) / gapMs;
    return GpsMotionSample{headingAt(series, timeMs), speed};
}

std::optional<DrivingGForce> drivingGForceAt(const TelemetryMotionSeries& series, double timeMs) {
    const std::vector<TelemetryRawSample>& gps = series.gps;
    // Without a heading series headingAt would fall back to the GPS bearing; the force is refused
    // instead of being built on that.
    if (gps.size() < 2 || series.headings.empty()) {
        return std::nullopt;
    }
    const double first = gps.front().cts;
    const double last = gps.back().cts;
    // NaN compares false with both bounds, so only the finite test stops it.
    if (!std::isfinite(timeMs) || timeMs < first || timeMs > last) {
        return std::nullopt;
    }
    // At the first fix the clipped window is the 600 ms after it, which just meets the minimum
    // span, so the ends of a long enough recording are not ruled out.
    const double lo = std::max(first, timeMs - gForceHalfWindowMs);
    const double hi = std::min(last, timeMs + gForceHalfWindowMs);
    if (hi - lo < gForceMinimumSpanMs) {
        return std::nullopt;
    }
    // The midpoint of the clipped window, not timeMs: the instants then lie evenly on both sides,
    // their offsets sum to zero, and the slope needs no correction for the mean velocity.
    const double centre = (lo + hi) / 2.0;
    double peak = 0.0;
    double sumSS = 0.0;
    double sumNorthS = 0.0;
    double sumEastS = 0.0;
    double sumNorth = 0.0;
    double sumEast = 0.0;
    for (int index = 0; index < gForceInstants; ++index) {
        // Nine instants make eight steps, so a full 1200 ms window is sampled every 150 ms, both
        // ends included.
        const double instant = lo + index * (hi - lo) / (gForceInstants - 1);
        const std::optional<GpsMotionSample> motion = gpsMotionSampleAt(series, instant);
        if (!motion || !std::isfinite(motion->speedMps) || motion->speedMps < 0.0 ||
            !std::isfinite(motion->headingDeg)) {
            return std::nullopt;
        }
        peak = std::max(peak, motion->speedMps);
        const double heading = radians(motion->headingDeg);
        const double east = motion->speedMps * std::sin(heading);
        const double north = motion->speedMps * std::cos(heading);
        const double s = (instant - centre) / 1000.0;
        sumSS += s * s;
        sumNorthS += north * s;
        sumEastS += east * s;
        sumNorth += north;
        sumEast += east;
    }
    // Tested before the direction is worked out, because a standing vehicle has none and would
    // otherwise get no force instead of a zero one.
    if (peak < gForceMinimumPeakMps) {
        return DrivingGForce{0.0, 0.0};
    }
    // The summed velocity gives the direction of travel for the whole window; when the velocities
    // cancel out there is nothing to project onto.
    const double norm = std::sqrt(sumEast * sumEast + sumNorth * sumNorth);
    if (norm < 0.000001) {
        return std::nullopt;
    }
    // The least-squares slope of velocity over time. In a full window s runs from -0.6 to 0.6 and
    // sumSS is 1.35; northward speed growing by 1 m/s each second makes sumNorthS 1.35 as well, so
    // accelNorth is 1 m/s², about 0.10 g.
    const double accelEast = sumEastS / sumSS;
    const double accelNorth = sumNorthS / sumSS;
    const double unitEast = sumEast / norm;
    const double unitNorth = sumNorth / norm;
    // The first value is the part across the direction of travel, positive to the right; the
    // second is the part along it, positive when speeding up.
    return DrivingGForce{(accelEast * unitNorth - accelNorth * unitEast) / standardGravity,
                         (accelEast * unitEast + accelNorth * unitNorth) / standardGravity};
}

TelemetrySnapshot TelemetryDataset::snapshotAt(double positionUs, TelemetryDataMode mode) const {
    if (!std::isfinite(positionUs)) {
        return TelemetrySnapshot{};
    }
    // Cut to whole milliseconds: 1234567 µs is read at 1234 ms.
    const double t = std::trunc(positionUs / 1000.0);
    const TelemetryMotionSeries series{*gpsSamplesFor(mode), *headingSeriesFor(mode)};
    const std::vector<TelemetryTrackPoint>& track = *trackPointsFor(mode);

    const TelemetryRawSample g = sampleRawStreamAt(series.gps, t);
    const TelemetryRawSample a = sampleRawStreamAt(*streams_.accl, t);
    const TelemetryRawSample v = sampleRawStreamAt(*streams_.grav, t);
    const std::optional<TelemetryTrackPoint> point = trackPointAt(track, t);

    TelemetrySnapshot snapshot;
    snapshot.positionMs = t;
    const double speed = g.value.size() >= 4 ? g.value[3] : (point ? point->speedMps : 0.0);
    snapshot.speedMph = speed * mphPerMps;
    snapshot.speedKmh = speed * kmhPerMps;
    if (g.date) {
        const double seconds = *g.date / 1000.0;
        // fmod keeps the sign of its input, so a day is added and the remainder taken again: -3600
        // s becomes 82800, which is 23:00.
        snapshot.timeOfDaySeconds = std::fmod(std::fmod(seconds, secondsPerDay) + secondsPerDay, secondsPerDay);
    }
    snapshot.altitudeFt = g.value.size() >= 3 ? g.value[2] * feetPerMeter : 0.0;
    snapshot.headingDeg = headingAt(series, t);
    snapshot.turnRateDegPerSec = turnRateAt(series, t);
    snapshot.verticalSpeedFpm = verticalSpeedAt(series, t);
    if (point) {
        snapshot.odometerMiles = point->odometerMiles;
        snapshot.trackX = point->xMeters;
        snapshot.trackY = point->yMeters;
        snapshot.latitudeDeg = point->latitudeDeg;
        snapshot.longitudeDeg = point->longitudeDeg;
    }
    const FourByFourTiltSample tilt = fourByFourTiltAt(*fourByFourTiltSamples_, t);
    snapshot.fourByFourPitchDeg = tilt.pitchDeg;
    snapshot.fourByFourRollDeg = tilt.rollDeg;
    snapshot.fourByFourTiltSource = tilt.source;

    // The accelerometer stands in when the gravity sample has fewer than three components; it is
    // used here as recorded, before the scaling to g below.
    const std::vector<double>& gravity = v.value.size() >= 3 ? v.value : a.value;
    const double gx = componentOr(gravity, 0, 0.0);
    const double gy = componentOr(gravity, 1, 0.0);
    const double gz = componentOr(gravity, 2, 0.0);
    const GravityAttitude attitude = attitudeFromGravity(gx, gy, gz, motionAxes_);
    snapshot.pitchDeg = attitude.pitchDeg;
    snapshot.rollDeg = attitude.rollDeg;

    double ax = componentOr(a.value, 0, 0.0);
    double ay = componentOr(a.value, 1, 0.0);
    double az = componentOr(a.value, 2, 0.0);
    // At rest a stream in m/s² sums to at least 9.8 and is divided down to 1 g, while one already
    // in g stays below the limit and is left alone.
    if (std::abs(ax) + std::abs(ay) + std::abs(az) > metersPerSecondSquaredThreshold) {
        ax /= standardGravity;
        ay /= standardGravity;
        az /= standardGravity;
    }
    snapshot.accelMagnitudeG = std::sqrt(ax * ax + ay * ay + az * az);
    snapshot.accelXG = ax;
    snapshot.accelYG = ay;
    snapshot.drivingGForce = drivingGForceAt(series, t);
    return snapshot;
}

}  // namespace orvelle
