/*
 * Applies edits to the endurance dash settings and converts them to and from JSON. copyWith is the
 * one place here that enforces the value rules, and fromJson passes its values through it, so
 * loaded settings obey the same limits as edited ones. toJson writes the members as they stand.
 */
#include "overlays/model/dirtbike_endurance_settings.h"

#include <algorithm>

#include "core/clamp.h"
#include "core/json_read.h"
#include "overlays/model/overlay_settings_json.h"
#include "overlays/model/reset_points.h"

namespace orvelle {

// Copies the whole object first, then overwrites the members. An empty optional falls back to this
// object's value, so an empty change set still yields a new object with a new identity, even
// though its contents may compare equal.
DirtbikeEnduranceSettings::Ptr DirtbikeEnduranceSettings::copyWith(const Changes& changes) const {
    auto result = std::make_shared<DirtbikeEnduranceSettings>(*this);
    result->showSpd_ = changes.showSpd.value_or(showSpd_);
    result->showAvg_ = changes.showAvg.value_or(showAvg_);
    result->showMax_ = changes.showMax.value_or(showMax_);
    result->showDst1_ = changes.showDst1.value_or(showDst1_);
    result->showRt_ = changes.showRt.value_or(showRt_);
    result->showOdo_ = changes.showOdo.value_or(showOdo_);
    result->showClock_ = changes.showClock.value_or(showClock_);
    result->showOuterShell_ = changes.showOuterShell.value_or(showOuterShell_);
    result->surfaceOpacity_ = clampDouble(changes.surfaceOpacity.value_or(surfaceOpacity_), 0.0, 1.0);
    result->colorTheme_ = changes.colorTheme.value_or(colorTheme_);
    // Normalisation runs even when the list is not being changed, so the result's lists have been
    // normalised whichever source they came from.
    result->odoResetPointsMs_ = normalizedResetPoints(changes.odoResetPointsMs.value_or(odoResetPointsMs_));
    result->rtResetPointsMs_ = normalizedResetPoints(changes.rtResetPointsMs.value_or(rtResetPointsMs_));
    // Clearing needs its own flag because an empty optional already means that the override stays
    // as it is. The flag is tested first and so wins over a value given with it.
    if (changes.clearClockStartTimeOfDaySecondsOverride) {
        result->clockStartTimeOfDaySecondsOverride_.reset();
    } else if (changes.clockStartTimeOfDaySecondsOverride) {
        // The limits are applied in 64 bits before the cast, so a huge number cannot wrap when
        // narrowed to int. For example, 90000 becomes 86399, the last second of the day, and -5
        // becomes 0.
        result->clockStartTimeOfDaySecondsOverride_ = static_cast<int>(
            std::min<int64_t>(std::max<int64_t>(*changes.clockStartTimeOfDaySecondsOverride, 0), 86399));
    }
    return result;
}

Json DirtbikeEnduranceSettings::toJson() const {
    Json object = Json::object();
    object["showSpd"] = showSpd_;
    object["showAvg"] = showAvg_;
    object["showMax"] = showMax_;
    object["showDst1"] = showDst1_;
    object["showRt"] = showRt_;
    object["showOdo"] = showOdo_;
    object["showClock"] = showClock_;
    object["showOuterShell"] = showOuterShell_;
    object["surfaceOpacity"] = surfaceOpacity_;
    object["colorTheme"] = enumName(colorTheme_, kDirtbikeEnduranceColorThemeNames);
    object["odoResetPointsMs"] = numbersToJson(odoResetPointsMs_);
    object["rtResetPointsMs"] = numbersToJson(rtResetPointsMs_);
    // Written even without an override, as null.
    object["clockStartTimeOfDaySecondsOverride"] =
        clockStartTimeOfDaySecondsOverride_ ? Json(*clockStartTimeOfDaySecondsOverride_) : Json(nullptr);
    return object;
}

// Reads each key as a change to the defaults. Since copyWith applies the limits, a stored
// surfaceOpacity of 1.7 loads as 1.0. The clear flag is left false, which is enough because the
// defaults hold no clock override.
DirtbikeEnduranceSettings::Ptr DirtbikeEnduranceSettings::fromJson(const Json& object) {
    const DirtbikeEnduranceSettings defaults;
    const auto flag = [&object](std::string_view key) { return asBoolOrNull(jsonMember(object, key)); };
    return defaults.copyWith({
        .showSpd = flag("showSpd"),
        .showAvg = flag("showAvg"),
        .showMax = flag("showMax"),
        .showDst1 = flag("showDst1"),
        .showRt = flag("showRt"),
        .showOdo = flag("showOdo"),
        .showClock = flag("showClock"),
        .showOuterShell = flag("showOuterShell"),
        .surfaceOpacity = asDoubleOrNull(jsonMember(object, "surfaceOpacity")),
        .colorTheme =
            enumFromName(jsonMember(object, "colorTheme"), kDirtbikeEnduranceColorThemeNames, defaults.colorTheme_),
        .odoResetPointsMs = resetPointsFromJson(jsonMember(object, "odoResetPointsMs")),
        .rtResetPointsMs = resetPointsFromJson(jsonMember(object, "rtResetPointsMs")),
        .clockStartTimeOfDaySecondsOverride = asIntOrNull(jsonMember(object, "clockStartTimeOfDaySecondsOverride")),
    });
}

}  // namespace orvelle
