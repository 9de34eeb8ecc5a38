/*
 * Turns track samples and readings into the numbers and texts that get drawn. The track lookups
 * settle the empty list themselves and leave the choice between points to seriesValueAt. The scale
 * helpers share roundToNice, which needs x above zero, and both callers see to that. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "painters/model/snow_telemetry_math.h"

#include <cmath>
#include <limits>

#include "core/clamp.h"
#include "painters/model/series_value_at.h"

namespace orvelle {

namespace {

double roundToNice(double x) {
    if (std::isinf(x)) {
        return x;
    }
    // For x = 30 the magnitude is 10 and the ratio 3, so factor 5 gives 50. Where the logarithm
    // lands just under a whole number the magnitude is ten times too small, but the ratio near 10
    // then takes factor 10 and makes up for it.
    const double magnitude = std::pow(10.0, std::floor(std::log(x) / std::log(10.0)));
    const double ratio = x / magnitude;
    double factor = 10.0;
    if (ratio <= 1.0) {
        factor = 1.0;
    } else if (ratio <= 2.0) {
        factor = 2.0;
    } else if (ratio <= 2.5) {
        factor = 2.5;
    } else if (ratio <= 5.0) {
        factor = 5.0;
    }
    return magnitude * factor;
}

}  // namespace

std::optional<double> altitudeAt(const std::vector<TelemetryAltitudePoint>& points, double timeMs) {
    if (points.empty()) {
        return std::nullopt;
    }
    return seriesValueAt(
        points.size(), timeMs, [&](std::size_t i) { return points[i].ctsMs; },
        [&](std::size_t i) { return points[i].altitudeFt; });
}

double altitudeAtOrZero(const std::vector<TelemetryAltitudePoint>& points, double timeMs) {
    return altitudeAt(points, timeMs).value_or(0.0);
}

double speedFractionAt(const std::vector<TelemetryTrackPoint>& points, double timeMs) {
    if (points.empty()) {
        return 0.0;
    }
    const double value = seriesValueAt(
        points.size(), timeMs, [&](std::size_t i) { return points[i].ctsMs; },
        [&](std::size_t i) { return points[i].speedNorm; });
    return clampDouble(value, 0.0, 1.0);
}

std::string formatGroupedInteger(int64_t value) {
    // The magnitude as unsigned, so the most negative 64-bit number has one too.
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) {
        text.push_back('-');
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text.push_back(',');
        }
        text.push_back(digits[i]);
    }
    return text;
}

int64_t roundedSaturating(double value) {
    return saturatingInt64(std::round(value));
}

double peakGlowIntensity(double peak, double value) {
    // Negated comparisons, so a NaN peak or value gives 0 as well.
    if (!(peak > 0.01) || !(value > 0.85 * peak)) {
        return 0.0;
    }
    const double low = 0.85 * peak;
    const double high = 0.9 * peak;
    // The ramp is 5 % of the peak wide; for peaks up to about 0.02 it is too narrow to divide by
    // and becomes a step. With a peak of 100, a value of 87.5 gives u = 0.5 and a glow of 0.5.
    if (high <= low + 0.001) {
        return 1.0;
    }
    const double u = clampDouble((value - low) / (high - low), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

double niceCeiling(double x) {
    if (!(x > 0.0)) {
        return 4.0;
    }
    return roundToNice(x);
}

double niceTickStep(double maximum) {
    // std::max would hand back a NaN first argument, so NaN is caught before it. A maximum of 60
    // gives 12 and then a step of 20.
    const double x = std::isnan(maximum) ? 0.25 : std::max(maximum / 5.0, 0.25);
    return roundToNice(x);
}

double clampWithinRange(double value, double a, double b) {
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    return clampDouble(value, low, high);
}

}  // namespace orvelle
