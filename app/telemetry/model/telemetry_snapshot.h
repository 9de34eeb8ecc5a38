#pragma once

#include <memory>
#include <optional>

#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

// Acceleration of a vehicle from its GPS motion, in g: across the direction of travel (positive
// toward the right) and along it (positive when speeding up).
struct DrivingGForce {
    double lateralG = 0.0;
    double longitudinalG = 0.0;

    bool operator==(const DrivingGForce&) const = default;
};

// Every telemetry value of one recording at one instant, in the units the overlays show. A value:
// copyWith makes a new one. Default-constructed it is the empty snapshot overlays show without
// telemetry (every number 0, no optional value, tilt source none).
struct TelemetrySnapshot {
    // Painters that compare the snapshot by identity hold it shared.
    using Ptr = std::shared_ptr<const TelemetrySnapshot>;

    double positionMs = 0.0;  // whole milliseconds of recording (or stitched) time
    double speedMph = 0.0;
    double speedKmh = 0.0;
    double altitudeFt = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    double headingDeg = 0.0;  // [0, 360)
    double turnRateDegPerSec = 0.0;
    double verticalSpeedFpm = 0.0;
    double odometerMiles = 0.0;
    double trackX = 0.0;  // metres east of the track's first point
    double trackY = 0.0;  // metres north
    std::optional<DrivingGForce> drivingGForce;
    double accelMagnitudeG = 0.0;
    double accelXG = 0.0;
    double accelYG = 0.0;
    double fourByFourPitchDeg = 0.0;
    double fourByFourRollDeg = 0.0;
    FourByFourTiltSource fourByFourTiltSource = FourByFourTiltSource::none;
    std::optional<double> timeOfDaySeconds;  // since midnight UTC of the GPS sample's date
    std::optional<double> latitudeDeg;
    std::optional<double> longitudeDeg;

    // The members a copy may replace; an empty member keeps the current value.
    struct Changes {
        std::optional<double> positionMs;
        std::optional<double> pitchDeg;
        std::optional<double> rollDeg;
        std::optional<double> odometerMiles;
        std::optional<double> trackX;
        std::optional<double> trackY;
        std::optional<double> fourByFourPitchDeg;
        std::optional<double> fourByFourRollDeg;
    };

    TelemetrySnapshot copyWith(const Changes& changes) const;

    bool operator==(const TelemetrySnapshot&) const = default;
};

}  // namespace orvelle
