/*
 * Turns raw GPS, gravity and accelerometer samples into the track, heading, altitude and tilt
 * series. Heading and tilt run through low-pass filters whose share per step is 1 - exp(-dt / time
 * constant), so uneven sample spacing is allowed for. Each filtered value starts from the one
 * before it, so samples are expected in time order, with `cts` in milliseconds. The heading
 * builder passes bearings to smoothHeading, and the track builder sums haversineMeters. Nothing is
 * kept between calls.
 */
#include "telemetry/model/telemetry_derived_series.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/clamp.h"
#include "telemetry/model/telemetry_series_lookup.h"
#include "core/angles.h"

namespace orvelle {

namespace {

// The floating-point remainder taken into [0, 360).
double wrapHeadingDegrees(double value) {
    // std::fmod keeps the sign of its first argument: 725 gives 5, while -30 stays -30 and becomes
    // 330 below.
    double wrapped = std::fmod(value, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    // A tiny negative remainder plus 360 rounds to 360 itself.
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

// Heading filter time constant and the speeds below which the course freezes or turns slowly.
constexpr double headingTimeConstantMs = 1200.0;
// Once there is a heading, speeds below the first limit hold it. Between the two limits it still
// follows the bearing, but by no more than slowTurnDegreesPerSecond.
constexpr double frozenCourseSpeedMps = 1.543;
constexpr double slowTurnSpeedMps = 3.086;
constexpr double slowTurnDegreesPerSecond = 5.0;

// Filter time constants in milliseconds: baseMs applies to a steady angle and shrinks linearly to
// minimumMs as the turn rate reaches fastTurnDegreesPerSecond. Both must be above 0, because they
// divide the elapsed time.
struct TiltTiming {
    double baseMs;
    double minimumMs;
};

// Each usable sample is reduced to a direction, turned into two angles, passed through a median of
// three and then low-pass filtered. Skipped samples give no output and leave the filter state
// alone, so the next usable one sees the whole gap as its elapsed time.
std::vector<FourByFourTiltSample> tiltFrom(const std::vector<TelemetryRawSample>& samples,
                                           FourByFourTiltSource source) {
    const TiltTiming timing = source == FourByFourTiltSource::grav ? TiltTiming{240.0, 90.0} : TiltTiming{430.0, 170.0};
    constexpr double gravityMps2 = 9.80665;
    constexpr double fastTurnDegreesPerSecond = 120.0;
    constexpr double deadBandDeg = 0.03;

    // The last three raw angles; a median of three rejects single-sample spikes.
    struct Window {
        std::array<double, 3> values{};
        size_t count = 0;
        // Values stay in arrival order, so a full window drops its oldest. median() needs at least
        // one push first.
        void push(double value) {
            if (count == values.size()) {
                values[0] = values[1];
                values[1] = values[2];
                values[2] = value;
            } else {
                values[count++] = value;
            }
        }
        // The value at index count / 2 once sorted: of two values the larger, of three the middle.
        double median() const {
            if (count == 1) {
                return values[0];
            }
            if (count == 2) {
                return std::max(values[0], values[1]);
            }
            // The middle of three without sorting: for 1, 9, 2 this is max(1, min(9, 2)) = 2, so
            // the spike of 9 is dropped.
            return std::max(std::min(values[0], values[1]), std::min(std::max(values[0], values[1]), values[2]));
        }
    };

    std::vector<FourByFourTiltSample> result;
    result.reserve(samples.size());
    Window pitchWindow;
    Window rollWindow;
    std::optional<double> previousCts;
    std::optional<double> previousPitch;
    std::optional<double> previousRoll;
    for (const TelemetryRawSample& sample : samples) {
        if (sample.value.size() < 3) {
            continue;
        }
        double x = sample.value[0];
        double y = sample.value[1];
        double z = sample.value[2];
        // The unit is judged per sample. At rest the absolute components sum to at most about 1.73
        // in g and at least about 9.8 in m/s², so 6 separates the two. The angles do not depend on
        // this scale, but the comparison with 1 g below does.
        const double unit = std::fabs(x) + std::fabs(y) + std::fabs(z) > 6.0 ? gravityMps2 : 1.0;
        x /= unit;
        y /= unit;
        z /= unit;
        const double magnitude = std::sqrt(x * x + y * y + z * z);
        // A vector this short has no usable direction, and normalising it would divide by almost
        // zero.
        if (magnitude < 0.001) {
            continue;
        }
        const double nx = x / magnitude;
        const double ny = y / magnitude;
        const double nz = z / magnitude;
        // Pitch is the vector's elevation towards z and roll its elevation towards x, each within
        // -90 to 90. A reading along y alone gives 0 for both; (0, 1, 1) gives a pitch of 45.
        pitchWindow.push(degrees(std::atan2(nz, std::sqrt(nx * nx + ny * ny))));
        rollWindow.push(degrees(std::atan2(nx, std::sqrt(nz * nz + ny * ny))));
        double pitch = pitchWindow.median();
        double roll = rollWindow.median();

        // A first, repeated or backward timestamp gives 0, which skips the filter and takes the
        // median angles as they are.
        double dt = previousCts ? sample.cts - *previousCts : 0.0;
        if (dt < 0.0) {
            dt = 0.0;
        }
        if (previousPitch && previousRoll && dt > 0.0) {
            const double seconds = dt / 1000.0;
            const double deltaPitch = pitch - *previousPitch;
            const double deltaRoll = roll - *previousRoll;
            // Turn rate as a fraction of the fast-turn rate: 6 degrees in 100 ms is 60 degrees per
            // second, so 0.5.
            const double ratePitch = clampDouble(std::fabs(deltaPitch) / seconds / fastTurnDegreesPerSecond, 0.0, 1.0);
            const double rateRoll = clampDouble(std::fabs(deltaRoll) / seconds / fastTurnDegreesPerSecond, 0.0, 1.0);
            // Readings away from 1 g mean the accelerometer feels motion, not only gravity.
            const double extra = source == FourByFourTiltSource::acclFallback
                                     ? clampDouble(std::fabs(magnitude - 1.0) * 260.0, 0.0, 260.0)
                                     : 0.0;
            // Fast turns shorten the time constant so the angle lags less. For gravity a rate of
            // 0.5 gives 240 - 0.5 * 150 = 165 ms. An accelerometer reading 0.5 g away from 1 g
            // adds 130 ms, which makes it count for less.
            const double tauPitch = timing.baseMs - ratePitch * (timing.baseMs - timing.minimumMs) + extra;
            const double tauRoll = timing.baseMs - rateRoll * (timing.baseMs - timing.minimumMs) + extra;
            // The share stays below 1, so a step does not overshoot the median. With 100 ms and a
            // 165 ms constant it is about 0.45, turning a 6 degree change into about 2.7.
            pitch = *previousPitch + (1.0 - std::exp(-dt / tauPitch)) * deltaPitch;
            roll = *previousRoll + (1.0 - std::exp(-dt / tauRoll)) * deltaRoll;
        }
        result.push_back(FourByFourTiltSample{
            sample.cts,
            std::fabs(pitch) < deadBandDeg ? 0.0 : pitch,
            std::fabs(roll) < deadBandDeg ? 0.0 : roll,
            source,
        });
        // The filter goes on from the angles before the dead band was applied. Carrying the zeroed
        // output forward would swallow a slow drift that starts near 0.
        previousCts = sample.cts;
        previousPitch = pitch;
        previousRoll = roll;
    }
    return result;
}

}  // namespace

// Haversine formula on a sphere: one degree of latitude comes to about 111195 m. The longitude
// difference needs no wrapping, since the squared sine is the same for 359 degrees as for 1.
double haversineMeters(double latitude1Deg, double longitude1Deg, double latitude2Deg, double longitude2Deg) {
    const double phi1 = radians(latitude1Deg);
    const double phi2 = radians(latitude2Deg);
    const double halfDeltaPhi = std::sin((phi2 - phi1) / 2.0);
    const double halfDeltaLambda = std::sin((radians(longitude2Deg) - radians(longitude1Deg)) / 2.0);
    const double a = halfDeltaPhi * halfDeltaPhi + std::cos(phi1) * std::cos(phi2) * halfDeltaLambda * halfDeltaLambda;
    // Rounding can push `a` a hair above 1 for antipodal points; the square root of 1 - a would
    // then be NaN and poison every distance summed after it.
    const double bounded = clampDouble(a, 0.0, 1.0);
    return 2.0 * std::atan2(std::sqrt(bounded), std::sqrt(1.0 - bounded)) * earthRadiusMeters;
}

// Forward azimuth on a sphere, with 0 for north and 90 for east. The longitude difference enters
// only through sine and cosine, so crossing the 180 degree meridian needs no special case.
std::optional<double> initialBearingDeg(const TelemetryRawSample& from, const TelemetryRawSample& to) {
    if (from.value.size() < 2 || to.value.size() < 2) {
        return std::nullopt;
    }
    const double phi1 = radians(from.value[0]);
    const double phi2 = radians(to.value[0]);
    const double deltaLambda = radians(to.value[1] - from.value[1]);
    const double theta =
        std::atan2(std::sin(deltaLambda) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(deltaLambda));
    return wrapHeadingDegrees(degrees(theta) + 360.0);
}

// From 350 towards 10 the difference of -340 is wrapped to 20. After 1200 ms the share is about
// 0.63, so the result is about 2.6; with a limit of 5 it is 355.
double smoothHeading(std::optional<double> maxStepDeg, std::optional<double> previousDeg, double dtMs,
                     double targetDeg) {
    const double target = wrapHeadingDegrees(targetDeg + 360.0);
    // With no history or no elapsed time there is nothing to smooth, so the target is taken whole.
    // The negated comparison also sends a NaN `dtMs` here.
    if (!previousDeg || !(dtMs > 0.0)) {
        return target;
    }
    const double share = 1.0 - std::exp(-dtMs / headingTimeConstantMs);
    const double previous = wrapHeadingDegrees(*previousDeg + 360.0);
    double delta = wrapDegreesToHalfTurn(target - previous) * share;
    if (maxStepDeg && *maxStepDeg > 0.0) {
        delta = clampDouble(delta, -*maxStepDeg, *maxStepDeg);
    }
    return wrapHeadingDegrees(previous + delta + 360.0);
}

// Two passes: the speed range must be known before the first speed fraction can be written.
// Positions are metres east (x) and north (y) of the first sample on a flat local projection.
std::vector<TelemetryTrackPoint> buildTrackPoints(const std::vector<TelemetryRawSample>& gps) {
    std::vector<TelemetryTrackPoint> points;
    if (gps.empty() || gps.front().value.size() < 2) {
        return points;
    }
    const double latitude0 = gps.front().value[0];
    const double longitude0 = gps.front().value[1];

    // These defaults survive only when no sample has a speed. The first speed found replaces both,
    // so 0 and 1 do not widen the real range.
    double minSpeed = 0.0;
    double maxSpeed = 1.0;
    bool anySpeed = false;
    for (const TelemetryRawSample& sample : gps) {
        if (sample.value.size() >= 4) {
            const double speed = sample.value[3];
            minSpeed = anySpeed ? std::min(minSpeed, speed) : speed;
            maxSpeed = anySpeed ? std::max(maxSpeed, speed) : speed;
            anySpeed = true;
        }
    }
    // A constant speed would make the range 0 and the division below invalid.
    const double span = std::fabs(maxSpeed - minSpeed) < 0.0001 ? 1.0 : maxSpeed - minSpeed;

    points.reserve(gps.size());
    double odometerMiles = 0.0;
    double previousLatitude = latitude0;
    double previousLongitude = longitude0;
    for (size_t index = 0; index < gps.size(); ++index) {
        const std::vector<double>& value = gps[index].value;
        const double latitude = !value.empty() ? value[0] : latitude0;
        const double longitude = value.size() >= 2 ? value[1] : longitude0;
        const double speed = value.size() >= 4 ? value[3] : 0.0;
        if (index > 0) {
            odometerMiles +=
                haversineMeters(previousLatitude, previousLongitude, latitude, longitude) / metersPerStatuteMile;
        }
        // A degree of longitude shrinks with the cosine of the latitude, taken midway between the
        // point and the origin. Near latitude 60, 0.001 degrees is about 56 m instead of 111 m.
        const double xMeters = (longitude - longitude0) * std::cos(radians((latitude + latitude0) / 2.0)) *
                               earthRadiusMeters * std::numbers::pi / 180.0;
        const double yMeters = (latitude - latitude0) * earthRadiusMeters * std::numbers::pi / 180.0;
        // With speeds from 2 to 12, a speed of 7 gives 0.5. A sample without speed counts as 0,
        // and the clamp keeps it from going below the range.
        const double speedNorm = clampDouble((speed - minSpeed) / span, 0.0, 1.0);
        points.push_back(TelemetryTrackPoint{gps[index].cts, xMeters, yMeters, speed, speedNorm, odometerMiles,
                                             latitude, longitude});
        previousLatitude = latitude;
        previousLongitude = longitude;
    }
    return points;
}

// Each step smooths the speed, takes the bearing to the next sample, holds or limits it by that
// speed, and then filters it through smoothHeading.
std::vector<SmoothedHeadingSample> buildHeadingSamples(const std::vector<TelemetryRawSample>& gps) {
    std::vector<SmoothedHeadingSample> headings;
    const size_t count = gps.size();
    if (count < 2) {
        return headings;
    }
    headings.reserve(count);
    std::optional<double> previousCts;
    std::optional<double> previousSpeed;
    std::optional<double> previousHeading;
    for (size_t index = 0; index < count; ++index) {
        const TelemetryRawSample& sample = gps[index];
        const TelemetryRawSample& successor = gps[std::min(index + 1, count - 1)];
        double dt = previousCts ? sample.cts - *previousCts : 0.0;
        if (dt < 0.0) {
            dt = 0.0;
        }
        // A sample without a speed component counts as standing still.
        double speed = sample.value.size() >= 4 ? sample.value[3] : 0.0;
        // Smoothing the speed keeps a brief dropout from freezing the course: falling from 10 to 0
        // over 1200 ms still leaves about 3.7.
        if (previousSpeed && dt > 0.0) {
            speed = *previousSpeed + (1.0 - std::exp(-dt / headingTimeConstantMs)) * (speed - *previousSpeed);
        }
        double target = initialBearingDeg(sample, successor).value_or(previousHeading.value_or(0.0));
        // At low speed position noise outweighs real movement and the bearing jumps about. Aiming
        // at the previous heading makes the filter step zero.
        if (speed < frozenCourseSpeedMps && previousHeading) {
            target = *previousHeading;
        }
        std::optional<double> maxStep;
        // The limit scales with elapsed time: 200 ms allows 1 degree.
        if (speed < slowTurnSpeedMps && dt > 0.0) {
            maxStep = dt / 1000.0 * slowTurnDegreesPerSecond;
        }
        const double heading = smoothHeading(maxStep, previousHeading, dt, target);
        headings.push_back(SmoothedHeadingSample{sample.cts, heading});
        previousCts = sample.cts;
        previousSpeed = speed;
        previousHeading = heading;
    }
    return headings;
}

// Samples without altitude are left out, so an index here need not match the index in `gps`; pair
// the two by `cts`.
std::vector<TelemetryAltitudePoint> buildAltitudePoints(const std::vector<TelemetryRawSample>& gps) {
    std::vector<TelemetryAltitudePoint> points;
    points.reserve(gps.size());
    for (const TelemetryRawSample& sample : gps) {
        if (sample.value.size() >= 3) {
            points.push_back(TelemetryAltitudePoint{sample.cts, sample.value[2] * feetPerMeter});
        }
    }
    return points;
}

std::vector<FourByFourTiltSample> buildFourByFourTilt(const std::vector<TelemetryRawSample>& accl,
                                                      const std::vector<TelemetryRawSample>& grav) {
    // The choice depends only on which stream has samples, and the two are not mixed within one
    // result.
    if (!grav.empty()) {
        return tiltFrom(grav, FourByFourTiltSource::grav);
    }
    if (!accl.empty()) {
        return tiltFrom(accl, FourByFourTiltSource::acclFallback);
    }
    return {};
}

}  // namespace orvelle
