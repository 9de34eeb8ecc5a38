/*
 * Implements copying and JSON conversion for the slope-angle settings. Changes, including those
 * read from JSON, go through copyWith, which leaves the source object untouched and is the one
 * place where the spray intensity is limited.
 */
#include "overlays/model/snow_slope_angle_settings.h"

#include "core/clamp.h"
#include "core/json_read.h"

namespace orvelle {

// Even an empty set of changes yields a new object, so comparing pointers reports a change where
// operator== would not.
SnowSlopeAngleSettings::Ptr SnowSlopeAngleSettings::copyWith(const Changes& changes) const {
    auto result = std::make_shared<SnowSlopeAngleSettings>(*this);
    result->skin_ = changes.skin.value_or(skin_);
    result->sport_ = changes.sport.value_or(sport_);
    result->showSpeedReadout_ = changes.showSpeedReadout.value_or(showSpeedReadout_);
    result->speedUnit_ = changes.speedUnit.value_or(speedUnit_);
    // A request of 1.4 is stored as 1.0, and -0.2 as 0.0.
    result->sprayIntensity_ = clampDouble(changes.sprayIntensity.value_or(sprayIntensity_), 0.0, 1.0);
    return result;
}

Json SnowSlopeAngleSettings::toJson() const {
    Json object = Json::object();
    object["skin"] = enumName(skin_, kSnowSlopeAngleSkinNames);
    object["sport"] = enumName(sport_, kSlopeLineSportNames);
    object["showSpeedReadout"] = showSpeedReadout_;
    object["speedUnit"] = enumName(speedUnit_, kSpeedometerUnitNames);
    object["sprayIntensity"] = sprayIntensity_;
    return object;
}

// Applies what was read as changes to a default object. A field whose reader gives none keeps its
// default, such as 0.7 for the spray intensity.
SnowSlopeAngleSettings::Ptr SnowSlopeAngleSettings::fromJson(const Json& object) {
    const SnowSlopeAngleSettings defaults;
    return defaults.copyWith({
        .skin = enumFromName(jsonMember(object, "skin"), kSnowSlopeAngleSkinNames, defaults.skin_),
        .sport = enumFromName(jsonMember(object, "sport"), kSlopeLineSportNames, defaults.sport_),
        .showSpeedReadout = asBoolOrNull(jsonMember(object, "showSpeedReadout")),
        .speedUnit = enumFromName(jsonMember(object, "speedUnit"), kSpeedometerUnitNames, defaults.speedUnit_),
        .sprayIntensity = asDoubleOrNull(jsonMember(object, "sprayIntensity")),
    });
}

}  // namespace orvelle
