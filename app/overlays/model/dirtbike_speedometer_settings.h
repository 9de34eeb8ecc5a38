#pragma once

#include <memory>
#include <optional>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the dirt-bike speedometer. Held as a shared immutable object: painters compare
// settings by identity, so an unchanged object means nothing to redraw.
class DirtbikeSpeedometerSettings {
public:
    using Ptr = std::shared_ptr<const DirtbikeSpeedometerSettings>;

    struct Changes {
        std::optional<SpeedometerUnit> unit;
        std::optional<DirtbikeSpeedStyle> style;
        std::optional<double> maxSpeed;
        std::optional<bool> maxSpeedIsAuto;
        std::optional<bool> showClassicDigitalReadout;
        std::optional<double> gaugeOpacity;
    };

    DirtbikeSpeedometerSettings() = default;

    SpeedometerUnit unit() const { return unit_; }
    DirtbikeSpeedStyle style() const { return style_; }
    // In `unit`, kept in [20, 500]. While maxSpeedIsAuto is set the studio derives it from the track.
    double maxSpeed() const { return maxSpeed_; }
    bool maxSpeedIsAuto() const { return maxSpeedIsAuto_; }
    bool showClassicDigitalReadout() const { return showClassicDigitalReadout_; }
    double gaugeOpacity() const { return gaugeOpacity_; }

    // A new object with the given members replaced; maxSpeed kept in [20, 500], gaugeOpacity in [0, 1].
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);

    bool operator==(const DirtbikeSpeedometerSettings&) const = default;

private:
    SpeedometerUnit unit_ = SpeedometerUnit::mph;
    DirtbikeSpeedStyle style_ = DirtbikeSpeedStyle::classicDial;
    double maxSpeed_ = 80.0;
    bool maxSpeedIsAuto_ = true;
    bool showClassicDigitalReadout_ = true;
    double gaugeOpacity_ = 1.0;
};

}  // namespace orvelle
