#pragma once

#include <optional>
#include <vector>

#include "telemetry/model/telemetry_raw_sample.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// The builders of the series a dataset stores beside its raw streams. Each is one pass over its
// input in the input's order (no builder sorts) and runs once, when the dataset is built.
// GPS components: 0 latitude (degrees), 1 longitude (degrees), 2 altitude (m), 3 speed (m/s).

inline constexpr double earthRadiusMeters = 6.371e6;
inline constexpr double metersPerStatuteMile = 1609.344;
inline constexpr double feetPerMeter = 3.28084;

// Great-circle distance in metres between two latitude/longitude pairs in degrees.
double haversineMeters(double latitude1Deg, double longitude1Deg, double latitude2Deg, double longitude2Deg);

// Course from one GPS sample to another in [0, 360); none when either has no longitude.
std::optional<double> initialBearingDeg(const TelemetryRawSample& from, const TelemetryRawSample& to);

// One step of the heading filter: turns from `previousDeg` towards `targetDeg` the short way
// round, by a share that grows with `dtMs`, at most `maxStepDeg` when that is given and above 0.
double smoothHeading(std::optional<double> maxStepDeg, std::optional<double> previousDeg, double dtMs,
                     double targetDeg);

// Planar track with speed fraction and odometer; empty when the first sample has no longitude.
std::vector<TelemetryTrackPoint> buildTrackPoints(const std::vector<TelemetryRawSample>& gps);

// Smoothed course over ground; the course freezes while slow. Empty below two samples.
std::vector<SmoothedHeadingSample> buildHeadingSamples(const std::vector<TelemetryRawSample>& gps);

// Altitude in feet of every sample that has one.
std::vector<TelemetryAltitudePoint> buildAltitudePoints(const std::vector<TelemetryRawSample>& gps);

// Smoothed pitch and roll from the gravity stream, else from the accelerometer.
std::vector<FourByFourTiltSample> buildFourByFourTilt(const std::vector<TelemetryRawSample>& accl,
                                                      const std::vector<TelemetryRawSample>& grav);

}  // namespace orvelle
