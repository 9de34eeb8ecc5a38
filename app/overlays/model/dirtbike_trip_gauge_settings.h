#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"

namespace orvelle {

// Settings of the dirt-bike trip gauge. Held as a shared immutable object (painters compare by identity).
class DirtbikeTripGaugeSettings {
public:
    using Ptr = std::shared_ptr<const DirtbikeTripGaugeSettings>;

    struct Changes {
        std::optional<SpeedometerUnit> unit;
        std::optional<DirtbikeTripStyle> style;
        std::optional<DirtbikeTripRollerStyle> rollerStyle;
        std::optional<std::vector<double>> tripResetPointsMs;
        std::optional<double> gaugeOpacity;
    };

    DirtbikeTripGaugeSettings() = default;

    SpeedometerUnit unit() const { return unit_; }
    DirtbikeTripStyle style() const { return style_; }
    DirtbikeTripRollerStyle rollerStyle() const { return rollerStyle_; }
    // Times on the GPS track clock where the trip distance restarts; always normalised
    // (see normalizedResetPoints).
    const std::vector<double>& tripResetPointsMs() const { return tripResetPointsMs_; }
    double gaugeOpacity() const { return gaugeOpacity_; }

    // A new object with the given members replaced; the reset points normalised, gaugeOpacity in [0, 1].
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);

    bool operator==(const DirtbikeTripGaugeSettings&) const = default;

private:
    SpeedometerUnit unit_ = SpeedometerUnit::mph;
    DirtbikeTripStyle style_ = DirtbikeTripStyle::classicRoller;
    DirtbikeTripRollerStyle rollerStyle_ = DirtbikeTripRollerStyle::photorealMoto;
    std::vector<double> tripResetPointsMs_;
    double gaugeOpacity_ = 1.0;
};

}  // namespace orvelle
