/*
 * Reads telemetry series at an arbitrary time between their stored entries. The lookups share one
 * path: an empty series gives a default or none, bracketSeries picks the entries around the time,
 * and the result is either the lower entry as stored or a blend of both by the bracket's fraction.
 * Lists of unequal length, missing dates, tilt sources and headings cannot be blended plainly and
 * have their own rules.
 */
#include "telemetry/model/telemetry_series_lookup.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

double lerp(double a, double b, double fraction) {
    return a + (b - a) * fraction;
}

// Component `index` of a value list, a shorter list standing in with its last value.
double componentOrLast(const std::vector<double>& values, std::size_t index) {
    // The list must not be empty, or `size() - 1` would wrap around and the index would run past
    // the end. Callers rule that out first.
    return values[std::min(index, values.size() - 1)];
}

SeriesBracket rawBracket(const std::vector<TelemetryRawSample>& samples, double timeMs) {
    return bracketSeries(samples.size(), timeMs, [&samples](std::size_t index) { return samples[index].cts; });
}

}  // namespace

double wrapDegreesToHalfTurn(double degrees) {
    // Subtracting 360 from infinity leaves infinity, so the loop below would never end.
    if (!std::isfinite(degrees)) {
        return degrees;
    }
    // Both ends of the range stay as they are: 180 and -180 are returned unchanged, while 350
    // becomes -10.
    while (degrees > 180.0) {
        degrees -= 360.0;
    }
    while (degrees < -180.0) {
        degrees += 360.0;
    }
    return degrees;
}

TelemetryRawSample sampleRawStreamAt(const std::vector<TelemetryRawSample>& samples, double timeMs) {
    if (samples.empty()) {
        return TelemetryRawSample{};
    }
    const SeriesBracket bracket = rawBracket(samples, timeMs);
    const TelemetryRawSample& lower = samples[bracket.lower];
    // The stored sample is returned whole, with its own time rather than `timeMs`.
    if (!bracket.interpolate()) {
        return lower;
    }
    const TelemetryRawSample& upper = samples[bracket.upper];
    TelemetryRawSample result;
    result.cts = timeMs;
    // Interpolating towards nothing is not defined; the one sample with values gives them.
    if (lower.value.empty() || upper.value.empty()) {
        result.value = lower.value.empty() ? upper.value : lower.value;
    } else {
        // The longer list sets the length. Halfway between {10, 20} and {20, 40, 8} the result is
        // {15, 30, 14}, the last from 20 standing in for the missing value.
        const std::size_t count = std::max(lower.value.size(), upper.value.size());
        result.value.resize(count);
        for (std::size_t index = 0; index < count; ++index) {
            result.value[index] =
                lerp(componentOrLast(lower.value, index), componentOrLast(upper.value, index), bracket.fraction);
        }
    }
    if (lower.date && upper.date) {
        result.date = lerp(*lower.date, *upper.date, bracket.fraction);
    } else {
        // A single known date is used unchanged; with neither, the result has none.
        result.date = lower.date ? lower.date : upper.date;
    }
    return result;
}

// Gives one component by the rules of sampleRawStreamAt without building a whole sample. An index
// that the result would not contain gives none instead of a repeated last value.
std::optional<double> rawComponentAt(const std::vector<TelemetryRawSample>& samples, double timeMs, std::size_t index) {
    if (samples.empty()) {
        return std::nullopt;
    }
    const SeriesBracket bracket = rawBracket(samples, timeMs);
    const std::vector<double>& lower = samples[bracket.lower].value;
    if (!bracket.interpolate()) {
        return index < lower.size() ? std::optional<double>(lower[index]) : std::nullopt;
    }
    const std::vector<double>& upper = samples[bracket.upper].value;
    if (lower.empty() || upper.empty()) {
        const std::vector<double>& only = lower.empty() ? upper : lower;
        return index < only.size() ? std::optional<double>(only[index]) : std::nullopt;
    }
    // Past the end of both lists there is nothing to stand in; if just one is too short, its last
    // value is used.
    if (index >= std::max(lower.size(), upper.size())) {
        return std::nullopt;
    }
    return lerp(componentOrLast(lower, index), componentOrLast(upper, index), bracket.fraction);
}

std::optional<TelemetryTrackPoint> trackPointAt(const std::vector<TelemetryTrackPoint>& points, double timeMs) {
    if (points.empty()) {
        return std::nullopt;
    }
    const SeriesBracket bracket =
        bracketSeries(points.size(), timeMs, [&points](std::size_t index) { return points[index].ctsMs; });
    const TelemetryTrackPoint& a = points[bracket.lower];
    if (!bracket.interpolate()) {
        return a;
    }
    const TelemetryTrackPoint& b = points[bracket.upper];
    const double f = bracket.fraction;
    // The values are matched to the fields by position, so their order must follow the declaration
    // of TelemetryTrackPoint.
    return TelemetryTrackPoint{timeMs,
                               lerp(a.xMeters, b.xMeters, f),
                               lerp(a.yMeters, b.yMeters, f),
                               lerp(a.speedMps, b.speedMps, f),
                               lerp(a.speedNorm, b.speedNorm, f),
                               lerp(a.odometerMiles, b.odometerMiles, f),
                               lerp(a.latitudeDeg, b.latitudeDeg, f),
                               lerp(a.longitudeDeg, b.longitudeDeg, f)};
}

FourByFourTiltSample fourByFourTiltAt(const std::vector<FourByFourTiltSample>& samples, double timeMs) {
    if (samples.empty()) {
        return FourByFourTiltSample{};
    }
    const SeriesBracket bracket =
        bracketSeries(samples.size(), timeMs, [&samples](std::size_t index) { return samples[index].ctsMs; });
    const FourByFourTiltSample& a = samples[bracket.lower];
    if (!bracket.interpolate()) {
        return a;
    }
    const FourByFourTiltSample& b = samples[bracket.upper];
    const double f = bracket.fraction;
    // A source cannot be blended, so the nearer sample gives it; exactly halfway it is the upper
    // one.
    return FourByFourTiltSample{timeMs, lerp(a.pitchDeg, b.pitchDeg, f), lerp(a.rollDeg, b.rollDeg, f),
                                f < 0.5 ? a.source : b.source};
}

double smoothedHeadingAt(const std::vector<SmoothedHeadingSample>& samples, double timeMs) {
    if (samples.empty()) {
        return 0.0;
    }
    const SeriesBracket bracket =
        bracketSeries(samples.size(), timeMs, [&samples](std::size_t index) { return samples[index].ctsMs; });
    const double lower = samples[bracket.lower].headingDeg;
    if (!bracket.interpolate()) {
        return lower;
    }
    // Turning the short way avoids a sweep through south when the heading crosses north: from 350
    // to 10 the difference of -340 becomes a turn of 20.
    const double turn = wrapDegreesToHalfTurn(samples[bracket.upper].headingDeg - lower);
    // A quarter of the way from 350 to 10 is 350 + 5 + 360 = 715, which reduces to 355. The added
    // 360 matters when turning left past north, since fmod keeps the sign of a negative value:
    // from 10 to 350 at 0.75 the sum is -5 before it and 355 after.
    return std::fmod(lower + bracket.fraction * turn + 360.0, 360.0);
}

}  // namespace orvelle
