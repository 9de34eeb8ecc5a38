/*
 * Produces trip gauge settings from edits and from JSON, and writes them back out. Both an edit
 * and a load end in copyWith, which clones the current object, overlays the given values and
 * limits the result before handing it out as a pointer to const. Objects already held by others
 * therefore never change.
 */
#include "overlays/model/dirtbike_trip_gauge_settings.h"

#include "core/clamp.h"
#include "core/json_read.h"
#include "overlays/model/overlay_settings_json.h"
#include "overlays/model/reset_points.h"

namespace orvelle {

DirtbikeTripGaugeSettings::Ptr DirtbikeTripGaugeSettings::copyWith(const Changes& changes) const {
    auto result = std::make_shared<DirtbikeTripGaugeSettings>(*this);
    result->unit_ = changes.unit.value_or(unit_);
    result->style_ = changes.style.value_or(style_);
    result->rollerStyle_ = changes.rollerStyle.value_or(rollerStyle_);
    // An engaged but empty list clears the reset points, while an unset optional keeps the current
    // ones. Either way the list is normalised again.
    result->tripResetPointsMs_ = normalizedResetPoints(changes.tripResetPointsMs.value_or(tripResetPointsMs_));
    // An opacity of 1.4 is stored as 1.0 and one of -0.2 as 0.0.
    result->gaugeOpacity_ = clampDouble(changes.gaugeOpacity.value_or(gaugeOpacity_), 0.0, 1.0);
    return result;
}

Json DirtbikeTripGaugeSettings::toJson() const {
    Json object = Json::object();
    object["unit"] = enumName(unit_, kSpeedometerUnitNames);
    object["style"] = enumName(style_, kDirtbikeTripStyleNames);
    object["rollerStyle"] = enumName(rollerStyle_, kDirtbikeTripRollerStyleNames);
    object["tripResetPointsMs"] = numbersToJson(tripResetPointsMs_);
    object["gaugeOpacity"] = gaugeOpacity_;
    return object;
}

DirtbikeTripGaugeSettings::Ptr DirtbikeTripGaugeSettings::fromJson(const Json& object) {
    // Supplies the fallback for each enum name; an unset opacity falls back inside copyWith, to
    // 1.0.
    const DirtbikeTripGaugeSettings defaults;
    return defaults.copyWith({
        .unit = enumFromName(jsonMember(object, "unit"), kSpeedometerUnitNames, defaults.unit_),
        .style = enumFromName(jsonMember(object, "style"), kDirtbikeTripStyleNames, defaults.style_),
        .rollerStyle =
            enumFromName(jsonMember(object, "rollerStyle"), kDirtbikeTripRollerStyleNames, defaults.rollerStyle_),
        .tripResetPointsMs = resetPointsFromJson(jsonMember(object, "tripResetPointsMs")),
        .gaugeOpacity = asDoubleOrNull(jsonMember(object, "gaugeOpacity")),
    });
}

}  // namespace orvelle
