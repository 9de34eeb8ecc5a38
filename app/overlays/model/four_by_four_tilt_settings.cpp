/*
 * Builds changed copies of the tilt gauge settings and moves them to and from JSON. Loading
 * collects the readable values into a Changes record and applies it to a default object through
 * copyWith, so loaded and edited values pass the same limits. A key that gives no value leaves its
 * default in place.
 */
#include "overlays/model/four_by_four_tilt_settings.h"

#include "core/clamp.h"
#include "core/json_read.h"
#include "overlays/model/overlay_settings_json.h"

namespace orvelle {

FourByFourTiltSettings::Ptr FourByFourTiltSettings::copyWith(const Changes& changes) const {
    // The copy is writable only inside this method; the return converts it to a pointer to const.
    auto result = std::make_shared<FourByFourTiltSettings>(*this);
    result->mount_ = changes.mount.value_or(mount_);
    // Mount and calibration are replaced whole, not merged, so a caller changing one part of
    // either must pass a complete value.
    result->calibration_ = changes.calibration.value_or(calibration_);
    // A pitch range of 120 is stored as 90 and one of 5 as 10. The clamp runs on each copy,
    // whether or not the range was among the changes.
    result->pitchDialRangeDeg_ = clampDouble(changes.pitchDialRangeDeg.value_or(pitchDialRangeDeg_), 10.0, 90.0);
    result->rollDialRangeDeg_ = clampDouble(changes.rollDialRangeDeg.value_or(rollDialRangeDeg_), 10.0, 90.0);
    result->showNumericReadout_ = changes.showNumericReadout.value_or(showNumericReadout_);
    result->showHorizon_ = changes.showHorizon.value_or(showHorizon_);
    // The lower bound keeps the stored factor above zero: 0 becomes 0.01.
    result->smoothingAlpha_ = clampDouble(changes.smoothingAlpha.value_or(smoothingAlpha_), 0.01, 1.0);
    result->pitchMarkingsSide_ = changes.pitchMarkingsSide.value_or(pitchMarkingsSide_);
    result->rollMarkingsSide_ = changes.rollMarkingsSide.value_or(rollMarkingsSide_);
    result->style_ = changes.style.value_or(style_);
    return result;
}

Json FourByFourTiltSettings::toJson() const {
    Json object = Json::object();
    // The nested objects write themselves, and fromJson hands the same two members back to their
    // own readers.
    object["mount"] = mount_.toJson();
    object["calibration"] = calibration_.toJson();
    object["pitchDialRangeDeg"] = pitchDialRangeDeg_;
    object["rollDialRangeDeg"] = rollDialRangeDeg_;
    object["showNumericReadout"] = showNumericReadout_;
    object["showHorizon"] = showHorizon_;
    object["smoothingAlpha"] = smoothingAlpha_;
    object["pitchMarkingsSide"] = enumName(pitchMarkingsSide_, kGaugeMarkingsSideNames);
    object["rollMarkingsSide"] = enumName(rollMarkingsSide_, kGaugeMarkingsSideNames);
    object["style"] = enumName(style_, kFourByFourGaugeStyleNames);
    return object;
}

FourByFourTiltSettings::Ptr FourByFourTiltSettings::fromJson(const Json& object) {
    const FourByFourTiltSettings defaults;
    // Designated initialisers must follow the declaration order of Changes. Mount and calibration
    // are left out here and so start unset.
    Changes changes{
        .pitchDialRangeDeg = asDoubleOrNull(jsonMember(object, "pitchDialRangeDeg")),
        .rollDialRangeDeg = asDoubleOrNull(jsonMember(object, "rollDialRangeDeg")),
        .showNumericReadout = asBoolOrNull(jsonMember(object, "showNumericReadout")),
        .showHorizon = asBoolOrNull(jsonMember(object, "showHorizon")),
        .smoothingAlpha = asDoubleOrNull(jsonMember(object, "smoothingAlpha")),
        .pitchMarkingsSide =
            enumFromName(jsonMember(object, "pitchMarkingsSide"), kGaugeMarkingsSideNames, defaults.pitchMarkingsSide_),
        .rollMarkingsSide =
            enumFromName(jsonMember(object, "rollMarkingsSide"), kGaugeMarkingsSideNames, defaults.rollMarkingsSide_),
        .style = enumFromName(jsonMember(object, "style"), kFourByFourGaugeStyleNames, defaults.style_),
    };
    // A null pointer leaves the change unset, so copyWith keeps the default mount; the calibration
    // below works the same way.
    if (const Json* mount = asJsonMap(jsonMember(object, "mount"))) {
        changes.mount = AttitudeMount::fromJson(*mount);
    }
    if (const Json* calibration = asJsonMap(jsonMember(object, "calibration"))) {
        changes.calibration = AttitudeCalibration::fromJson(*calibration);
    }
    return defaults.copyWith(changes);
}

}  // namespace orvelle
