#pragma once

#include <optional>

#include "core/json.h"

namespace orvelle {

// Zero offsets in degrees that are subtracted from the measured pitch and roll. Not limited.
class AttitudeCalibration {
public:
    struct Changes {
        std::optional<double> pitchOffset;
        std::optional<double> rollOffset;
    };

    AttitudeCalibration() = default;

    double pitchOffset() const { return pitchOffset_; }
    double rollOffset() const { return rollOffset_; }

    AttitudeCalibration copyWith(const Changes& changes) const;

    Json toJson() const;
    static AttitudeCalibration fromJson(const Json& object);

    bool operator==(const AttitudeCalibration&) const = default;

private:
    double pitchOffset_ = 0.0;
    double rollOffset_ = 0.0;
};

}  // namespace orvelle
