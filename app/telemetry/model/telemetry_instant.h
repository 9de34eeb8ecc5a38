#pragma once

#include <optional>
#include <vector>

#include "telemetry/model/telemetry_raw_sample.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The quantities a snapshot derives from the GPS of one data mode over short windows of
// recording time (milliseconds). Pure functions over a dataset's shared lists: safe from any
// thread. TelemetryDataset::snapshotAt is built from them.

// The GPS samples and smoothed heading series of one data mode.
struct TelemetryMotionSeries {
    const std::vector<TelemetryRawSample>& gps;
    const std::vector<SmoothedHeadingSample>& headings;
};

// Speed and course of the vehicle at one instant, from two neighbouring GPS fixes.
struct GpsMotionSample {
    double headingDeg = 0.0;
    double speedMps = 0.0;
};

// The heading series at t when there is one, else the GPS bearing.
double headingAt(const TelemetryMotionSeries& series, double timeMs);
// The initial great-circle bearing from the GPS position at t to the one 200 ms later, in
// [0, 360); 0 with at most one GPS sample or a position without longitude.
double gpsBearingAt(const TelemetryMotionSeries& series, double timeMs);
// Heading change across the 0.5 s around t, in degrees per second (the short way round); 0 with
// fewer than 2 GPS samples. Near the start the window is cut at 0 and the rate is taken over the
// part that is left.
double turnRateAt(const TelemetryMotionSeries& series, double timeMs);
// GPS altitude change across the 1.5 s around t, in feet per minute; 0 without GPS. Near the
// start the window is cut at 0 and the rate is taken over the part that is left.
double verticalSpeedAt(const TelemetryMotionSeries& series, double timeMs);
// Lateral and longitudinal acceleration from nine motion samples over the 1.2 s around t (least
// squares on the velocity vector). The zero force for a vehicle slower than 1 m/s throughout;
// none without a heading series, outside the recording, with under 600 ms of data, across a GPS
// gap or bad fix, or without net motion.
std::optional<DrivingGForce> drivingGForceAt(const TelemetryMotionSeries& series, double timeMs);
// Speed interpolated between the two GPS fixes around t and the heading at t; none unless both
// fixes are at most 2000 ms apart (and not at one time) and hold a finite, plausible latitude,
// longitude and non-negative speed.
std::optional<GpsMotionSample> gpsMotionSampleAt(const TelemetryMotionSeries& series, double timeMs);

}  // namespace orvelle
