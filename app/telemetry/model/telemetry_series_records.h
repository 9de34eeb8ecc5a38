#pragma once

#include <array>
#include <string_view>

#include "core/shared_list.h"

namespace orvelle {

// The records of the series a dataset derives from its raw streams once, when it is built.
// Times are the samples' `cts` in milliseconds.

// One GPS point of the track, projected onto a plane around the first point.
struct TelemetryTrackPoint {
    double ctsMs = 0.0;
    double xMeters = 0.0;        // east of the first point
    double yMeters = 0.0;        // north of the first point
    double speedMps = 0.0;
    double speedNorm = 0.0;      // 0..1 between the slowest and the fastest sample of the stream
    double odometerMiles = 0.0;  // statute miles travelled since the first point
    double latitudeDeg = 0.0;
    double longitudeDeg = 0.0;

    bool operator==(const TelemetryTrackPoint&) const = default;
};

struct SmoothedHeadingSample {
    double ctsMs = 0.0;
    double headingDeg = 0.0;  // course over ground, smoothed, in [0, 360)

    bool operator==(const SmoothedHeadingSample&) const = default;
};

struct TelemetryAltitudePoint {
    double ctsMs = 0.0;
    double altitudeFt = 0.0;

    bool operator==(const TelemetryAltitudePoint&) const = default;
};

// Where a tilt sample came from; `none` marks the empty sample of the instant sampler.
enum class FourByFourTiltSource { none, grav, acclFallback };
inline constexpr std::array<std::string_view, 3> fourByFourTiltSourceNames = {"none", "grav", "acclFallback"};

// Vehicle pitch and roll in degrees, smoothed.
struct FourByFourTiltSample {
    double ctsMs = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    FourByFourTiltSource source = FourByFourTiltSource::none;

    bool operator==(const FourByFourTiltSample&) const = default;
};

// Which GPS series the overlays read: the recorded one or the repaired one.
enum class TelemetryDataMode { original, repaired };
inline constexpr std::array<std::string_view, 2> telemetryDataModeNames = {"original", "repaired"};

using TelemetryTrackPoints = SharedList<TelemetryTrackPoint>;
using SmoothedHeadingSamples = SharedList<SmoothedHeadingSample>;
using TelemetryAltitudePoints = SharedList<TelemetryAltitudePoint>;
using FourByFourTiltSamples = SharedList<FourByFourTiltSample>;

}  // namespace orvelle
