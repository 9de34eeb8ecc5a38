#pragma once

#include <memory>
#include <optional>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the snow slope-angle HUD. Held as a shared immutable object (painters compare by identity).
class SnowSlopeAngleSettings {
public:
    using Ptr = std::shared_ptr<const SnowSlopeAngleSettings>;

    struct Changes {
        std::optional<SnowSlopeAngleSkin> skin;
        std::optional<SlopeLineSport> sport;
        std::optional<bool> showSpeedReadout;
        std::optional<SpeedometerUnit> speedUnit;
        std::optional<double> sprayIntensity;
    };

    SnowSlopeAngleSettings() = default;

    SnowSlopeAngleSkin skin() const { return skin_; }
    SlopeLineSport sport() const { return sport_; }
    bool showSpeedReadout() const { return showSpeedReadout_; }
    SpeedometerUnit speedUnit() const { return speedUnit_; }
    double sprayIntensity() const { return sprayIntensity_; }

    // A new object with the given members replaced; sprayIntensity kept in [0, 1].
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);

    bool operator==(const SnowSlopeAngleSettings&) const = default;

private:
    SnowSlopeAngleSkin skin_ = SnowSlopeAngleSkin::slopeLine;
    SlopeLineSport sport_ = SlopeLineSport::snowboard;
    bool showSpeedReadout_ = false;
    SpeedometerUnit speedUnit_ = SpeedometerUnit::mph;
    double sprayIntensity_ = 0.7;
};

}  // namespace orvelle
