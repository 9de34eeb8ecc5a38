/*
 * Applies edits to the speedometer settings and converts them to and from JSON, with fromJson
 * routed through copyWith so that loaded numbers meet the same limits as edited ones.
 */
#include "overlays/model/dirtbike_speedometer_settings.h"

#include "core/clamp.h"
#include "core/json_read.h"

namespace orvelle {

DirtbikeSpeedometerSettings::Ptr DirtbikeSpeedometerSettings::copyWith(const Changes& changes) const {
    auto result = std::make_shared<DirtbikeSpeedometerSettings>(*this);
    result->unit_ = changes.unit.value_or(unit_);
    result->style_ = changes.style.value_or(style_);
    // The limits are plain numbers in whichever unit is selected. Changing the unit alone does not
    // convert maxSpeed: 80 mph becomes 80 kph unless the caller supplies a new value as well.
    result->maxSpeed_ = clampDouble(changes.maxSpeed.value_or(maxSpeed_), 20.0, 500.0);
    result->maxSpeedIsAuto_ = changes.maxSpeedIsAuto.value_or(maxSpeedIsAuto_);
    result->showClassicDigitalReadout_ = changes.showClassicDigitalReadout.value_or(showClassicDigitalReadout_);
    result->gaugeOpacity_ = clampDouble(changes.gaugeOpacity.value_or(gaugeOpacity_), 0.0, 1.0);
    return result;
}

Json DirtbikeSpeedometerSettings::toJson() const {
    Json object = Json::object();
    object["unit"] = enumName(unit_, kSpeedometerUnitNames);
    object["style"] = enumName(style_, kDirtbikeSpeedStyleNames);
    object["maxSpeed"] = maxSpeed_;
    object["maxSpeedIsAuto"] = maxSpeedIsAuto_;
    object["showClassicDigitalReadout"] = showClassicDigitalReadout_;
    object["gaugeOpacity"] = gaugeOpacity_;
    return object;
}

// Starts from the defaults and replaces what the JSON supplies. A stored maxSpeed of 900 comes out
// as 500 and a gaugeOpacity of -0.2 as 0, because copyWith clamps both.
DirtbikeSpeedometerSettings::Ptr DirtbikeSpeedometerSettings::fromJson(const Json& object) {
    const DirtbikeSpeedometerSettings defaults;
    return defaults.copyWith({
        .unit = enumFromName(jsonMember(object, "unit"), kSpeedometerUnitNames, defaults.unit_),
        .style = enumFromName(jsonMember(object, "style"), kDirtbikeSpeedStyleNames, defaults.style_),
        .maxSpeed = asDoubleOrNull(jsonMember(object, "maxSpeed")),
        .maxSpeedIsAuto = asBoolOrNull(jsonMember(object, "maxSpeedIsAuto")),
        .showClassicDigitalReadout = asBoolOrNull(jsonMember(object, "showClassicDigitalReadout")),
        .gaugeOpacity = asDoubleOrNull(jsonMember(object, "gaugeOpacity")),
    });
}

}  // namespace orvelle
