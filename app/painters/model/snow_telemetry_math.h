#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// Small operations the snow painters share, kept free of drawing so the series builders use them too.

// The altitude track at t (ft): none for an empty list, else the value by seriesValueAt.
std::optional<double> altitudeAt(const std::vector<TelemetryAltitudePoint>& points, double timeMs);
// The same, 0 for an empty list.
double altitudeAtOrZero(const std::vector<TelemetryAltitudePoint>& points, double timeMs);

// The track's speed fraction at t, in [0, 1]; 0 without track points.
double speedFractionAt(const std::vector<TelemetryTrackPoint>& points, double timeMs);

// The decimal digits of |n| with "," between groups of three, "-" in front of a negative number
// (1234567 gives "1,234,567").
std::string formatGroupedInteger(int64_t value);

// A double rounded half away from zero and saturated to 64 bits (NaN gives 0), for texts of values
// that may be huge or not finite.
int64_t roundedSaturating(double value);

// How close `value` is to the peak: 0 up to 85 % of it, 1 from 90 %, a smoothstep between; 0 for
// a peak of 0.01 or less.
double peakGlowIntensity(double peak, double value);

// A round number at or above x: 1, 2, 2.5, 5 or 10 times a power of ten; 4 for x ≤ 0 (and for a
// value that is not a number). Infinity stays infinite.
double niceCeiling(double x);

// A round tick step for a scale maximum: the rounding of niceCeiling on max(maximum / 5, 0.25).
double niceTickStep(double maximum);

// `value` kept between two bounds given in either order.
double clampWithinRange(double value, double a, double b);

}  // namespace orvelle
