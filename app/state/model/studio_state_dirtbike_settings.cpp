// The dirt-bike gauge setters of StudioState: speedometer, trip gauge, endurance dash (with their
// reset points), elevation profile and compass.

#include "state/model/studio_state.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "state/model/setting_value_text.h"

namespace orvelle {

namespace {

// Applies edits of the dirt-bike gauges by replacing the settings object held in
// aviationSettings_, never by changing it in place. A typical setter compares the request with the
// stored value, builds a copy with the changed fields and hands it to storeSettings with an
// overlay id and the key and text of the usage event. Opacities go through storeFraction instead,
// and reset points pass through addResetPoint or removeResetPoint into storeResetPoints.
// syncAutoMaxSpeed assigns the object itself, because a track loading is not a user's edit.
// References read out of the current settings may be used only until the new object is stored.
constexpr double kKilometresPerMile = 1.609344;

}  // namespace

// --- dirt-bike speedometer ----------------------------------------------------------------------

void StudioState::setSpeedometerStyle(DirtbikeSpeedStyle style) {
    // storeSettings reports and notifies whenever it is called, so this comparison is what keeps a
    // repeated click on the current style from sending an event and waking the listeners. The
    // other plain setters open with the same test for the same reason.
    if (style == aviationSettings_->speedometer()->style()) {
        return;
    }
    storeSettings(withSpeedometer({.style = style}), "dirtbikeSpeed",
                  {{"style", settingNameText(style, kDirtbikeSpeedStyleNames)}});
}

// Unit and maximum change in one stored object, so listeners never see a number that still belongs
// to the old unit. The event names only the unit, although the maximum moves with it.
void StudioState::setSpeedometerUnit(SpeedometerUnit unit, const AutoMaxSpeedFor& autoMaxSpeedFor) {
    const DirtbikeSpeedometerSettings& speedometer = *aviationSettings_->speedometer();
    if (unit == speedometer.unit()) {
        return;
    }
    // The early return has ruled out an unchanged unit, so the new unit alone decides the
    // direction: 100 mph becomes 160.9344 for kph, and 160.9344 kph goes back to 100.
    double maxSpeed = unit == SpeedometerUnit::kph ? speedometer.maxSpeed() * kKilometresPerMile
                                                   : speedometer.maxSpeed() / kKilometresPerMile;
    // An automatic maximum is worked out afresh from the track instead of being converted. With an
    // empty function the converted value stands, and the maximum stays automatic because the flag
    // is not touched.
    if (speedometer.maxSpeedIsAuto() && autoMaxSpeedFor) {
        maxSpeed = autoMaxSpeedFor(unit);
    }
    storeSettings(withSpeedometer({.unit = unit, .maxSpeed = maxSpeed}), "dirtbikeSpeed",
                  {{"unit", settingNameText(unit, kSpeedometerUnitNames)}});
}

void StudioState::setSpeedometerMaxSpeed(double maxSpeed) {
    // NaN would clamp to the top of the range and become a manual maximum nobody typed.
    if (!std::isfinite(maxSpeed)) {
        // Infinity is dropped here too; a request of positive infinity would otherwise end up as a
        // manual 500.
        return;
    }
    // This reference points into the settings object now held, which storeSettings replaces, so
    // nothing may read it after that call.
    const DirtbikeSpeedometerSettings& speedometer = *aviationSettings_->speedometer();
    // Clamping comes before the comparison, so a request of 600 while a manual 500 is stored
    // counts as unchanged and sends nothing.
    const double clamped = clampDouble(maxSpeed, 20.0, 500.0);
    // The flag is part of the test: typing the very number the automatic maximum shows must still
    // be stored, since it turns the maximum into a manual one that a later track no longer moves.
    if (std::fabs(clamped - speedometer.maxSpeed()) < 0.01 && !speedometer.maxSpeedIsAuto()) {
        return;
    }
    storeSettings(withSpeedometer({.maxSpeed = clamped, .maxSpeedIsAuto = false}), "dirtbikeSpeed",
                  {{"max_speed", settingNumberText(clamped)}});
}

void StudioState::resetSpeedometerMaxSpeedToAuto(const AutoMaxSpeedFor& autoMaxSpeedFor) {
    const DirtbikeSpeedometerSettings& speedometer = *aviationSettings_->speedometer();
    // Without a function to ask, the present number is kept and only the flag turns automatic, so
    // the next syncAutoMaxSpeed with a usable function can correct it.
    const double automatic = autoMaxSpeedFor ? autoMaxSpeedFor(speedometer.unit()) : speedometer.maxSpeed();
    storeSettings(withSpeedometer({.maxSpeed = automatic, .maxSpeedIsAuto = true}), "dirtbikeSpeed",
                  {{"max_speed_auto", settingFlagText(true)}});
}

void StudioState::syncAutoMaxSpeed(const AutoMaxSpeedFor& autoMaxSpeedFor) {
    const DirtbikeSpeedometerSettings& speedometer = *aviationSettings_->speedometer();
    // A manual maximum is the user's choice and must survive the loading of another track.
    if (!speedometer.maxSpeedIsAuto() || !autoMaxSpeedFor) {
        return;
    }
    const double automatic = autoMaxSpeedFor(speedometer.unit());
    // Written as a negated >= so that a NaN from the callback also returns: every comparison with
    // NaN is false, whereas a plain "< 0.01" test would let it through to be stored.
    if (!(std::fabs(automatic - speedometer.maxSpeed()) >= 0.01)) {
        return;
    }
    // Assigned directly because storeSettings would report an event. The assignment has to come
    // before changed(), as listeners re-read the model when they are notified.
    aviationSettings_ = withSpeedometer({.maxSpeed = automatic, .maxSpeedIsAuto = true});
    emit changed();
}

void StudioState::setSpeedometerOpacity(double opacity) {
    // The lambda receives the clamped fraction, not the raw request. With 0.5 stored, a request of
    // 1.7 is stored as 1.0, while 0.5004 is too small a move and builds nothing.
    storeFraction(
        opacity, aviationSettings_->speedometer()->gaugeOpacity(),
        [this](double value) { return withSpeedometer({.gaugeOpacity = value}); }, "dirtbikeSpeed", "opacity");
}

void StudioState::setSpeedometerShowClassicDigitalReadout(bool shown) {
    if (shown == aviationSettings_->speedometer()->showClassicDigitalReadout()) {
        return;
    }
    storeSettings(withSpeedometer({.showClassicDigitalReadout = shown}), "dirtbikeSpeed",
                  {{"show_classic_digital_readout", settingFlagText(shown)}});
}

// --- dirt-bike trip gauge and endurance dash ----------------------------------------------------

void StudioState::setTripGaugeStyle(DirtbikeTripStyle style) {
    if (style == aviationSettings_->tripGauge()->style()) {
        return;
    }
    storeSettings(withTripGauge({.style = style}), "dirtbikeTrip",
                  {{"style", settingNameText(style, kDirtbikeTripStyleNames)}});
}

void StudioState::setTripGaugeRollerStyle(DirtbikeTripRollerStyle style) {
    if (style == aviationSettings_->tripGauge()->rollerStyle()) {
        return;
    }
    storeSettings(withTripGauge({.rollerStyle = style}), "dirtbikeTrip",
                  {{"roller_style", settingNameText(style, kDirtbikeTripRollerStyleNames)}});
}

void StudioState::setTripGaugeUnit(SpeedometerUnit unit) {
    if (unit == aviationSettings_->tripGauge()->unit()) {
        return;
    }
    // Nothing is converted here, unlike in setSpeedometerUnit: the reset points are times in
    // milliseconds and do not depend on the distance unit.
    storeSettings(withTripGauge({.unit = unit}), "dirtbikeTrip",
                  {{"unit", settingNameText(unit, kSpeedometerUnitNames)}});
}

void StudioState::setTripGaugeOpacity(double opacity) {
    storeFraction(
        opacity, aviationSettings_->tripGauge()->gaugeOpacity(),
        [this](double value) { return withTripGauge({.gaugeOpacity = value}); }, "dirtbikeTrip", "opacity");
}

// Gives the add, remove and store steps one way to reach the three lists, for the current settings
// or for a candidate not yet stored. The result refers to a list inside the given settings, so
// that object must outlive its use.
const std::vector<double>& StudioState::resetPoints(const AviationOverlaySettings& settings, ResetPointList list) {
    switch (list) {
        case ResetPointList::trip:
            return settings.tripGauge()->tripResetPointsMs();
        case ResetPointList::odometer:
            return settings.endurance()->odoResetPointsMs();
        case ResetPointList::runningTime:
            // Leaves the switch for the return below it, so the function ends in a return on every
            // path.
            break;
    }
    return settings.endurance()->rtResetPointsMs();
}

// Builds the candidate settings first and judges the change by the length of the normalised list,
// not of the list passed in. That works because callers only add one point or take points away; a
// list with different points but the same length would be dropped as unchanged.
void StudioState::storeResetPoints(ResetPointList list, std::vector<double> points, const char* eventKey) {
    AviationOverlaySettings::Ptr next;
    switch (list) {
        case ResetPointList::trip:
            next = withTripGauge({.tripResetPointsMs = std::move(points)});
            break;
        case ResetPointList::odometer:
            next = withEndurance({.odoResetPointsMs = std::move(points)});
            break;
        case ResetPointList::runningTime:
            next = withEndurance({.rtResetPointsMs = std::move(points)});
            break;
    }
    // The same count after normalising: the added point lay within 0.5 ms of one already there,
    // or no point was near the removed time.
    if (resetPoints(*next, list).size() == resetPoints(*aviationSettings_, list).size()) {
        return;
    }
    // Odometer and running-time points both belong to the endurance dash and share its overlay id;
    // the event key tells them apart.
    storeSettings(std::move(next), list == ResetPointList::trip ? "dirtbikeTrip" : "dirtbikeEndurance",
                  {{eventKey, settingFlagText(true)}});
}

void StudioState::addResetPoint(ResetPointList list, double positionMs) {
    // Works on a copy, since the stored settings are shared and const.
    std::vector<double> points = resetPoints(*aviationSettings_, list);
    // A position of -20 becomes a reset at 0, the start of the video. The point is appended
    // without looking for a near duplicate, which storeResetPoints detects by the count.
    points.push_back(std::max(positionMs, 0.0));
    const char* key = list == ResetPointList::trip       ? "reset_point_added"
                      : list == ResetPointList::odometer ? "odo_reset_point_added"
                                                         : "rt_reset_point_added";
    storeResetPoints(list, std::move(points), key);
}

void StudioState::removeResetPoint(ResetPointList list, double ms) {
    std::vector<double> kept;
    for (double point : resetPoints(*aviationSettings_, list)) {
        // The limit is inclusive: removing at 1000.5 also drops a point at 1000, exactly 0.5 ms
        // away. Several points within reach go together, under a single event.
        if (std::fabs(point - ms) > 0.5) {
            kept.push_back(point);
        }
    }
    const char* key = list == ResetPointList::trip       ? "reset_point_removed"
                      : list == ResetPointList::odometer ? "odo_reset_point_removed"
                                                         : "rt_reset_point_removed";
    storeResetPoints(list, std::move(kept), key);
}

void StudioState::addTripResetPoint(double positionMs) {
    addResetPoint(ResetPointList::trip, positionMs);
}
void StudioState::addEnduranceOdoResetPoint(double positionMs) {
    addResetPoint(ResetPointList::odometer, positionMs);
}
void StudioState::addEnduranceRtResetPoint(double positionMs) {
    addResetPoint(ResetPointList::runningTime, positionMs);
}
void StudioState::removeTripResetPoint(double ms) {
    removeResetPoint(ResetPointList::trip, ms);
}
void StudioState::removeOdoResetPoint(double ms) {
    removeResetPoint(ResetPointList::odometer, ms);
}
void StudioState::removeRtResetPoint(double ms) {
    removeResetPoint(ResetPointList::runningTime, ms);
}

void StudioState::setEnduranceShowAvg(bool shown) {
    if (shown == aviationSettings_->endurance()->showAvg()) {
        return;
    }
    storeSettings(withEndurance({.showAvg = shown}), "dirtbikeEndurance", {{"show_avg", settingFlagText(shown)}});
}

void StudioState::setEnduranceShowMax(bool shown) {
    if (shown == aviationSettings_->endurance()->showMax()) {
        return;
    }
    storeSettings(withEndurance({.showMax = shown}), "dirtbikeEndurance", {{"show_max", settingFlagText(shown)}});
}

void StudioState::setEnduranceShowRt(bool shown) {
    if (shown == aviationSettings_->endurance()->showRt()) {
        return;
    }
    storeSettings(withEndurance({.showRt = shown}), "dirtbikeEndurance", {{"show_rt", settingFlagText(shown)}});
}

void StudioState::setEnduranceShowClock(bool shown) {
    if (shown == aviationSettings_->endurance()->showClock()) {
        return;
    }
    storeSettings(withEndurance({.showClock = shown}), "dirtbikeEndurance", {{"show_clock", settingFlagText(shown)}});
}

void StudioState::setEnduranceShowOuterShell(bool shown) {
    if (shown == aviationSettings_->endurance()->showOuterShell()) {
        return;
    }
    storeSettings(withEndurance({.showOuterShell = shown}), "dirtbikeEndurance",
                  {{"show_outer_shell", settingFlagText(shown)}});
}

void StudioState::setEnduranceColorTheme(DirtbikeEnduranceColorTheme theme) {
    if (theme == aviationSettings_->endurance()->colorTheme()) {
        return;
    }
    storeSettings(withEndurance({.colorTheme = theme}), "dirtbikeEndurance",
                  {{"color_theme", settingNameText(theme, kDirtbikeEnduranceColorThemeNames)}});
}

void StudioState::setEnduranceSurfaceOpacity(double opacity) {
    storeFraction(
        opacity, aviationSettings_->endurance()->surfaceOpacity(),
        [this](double value) { return withEndurance({.surfaceOpacity = value}); }, "dirtbikeEndurance",
        "surface_opacity");
}

void StudioState::setEnduranceClockStartTimeOverride(int64_t secondsOfDay) {
    // Limits the value to one day, whose last second is 86399: 90000 becomes 86399 and -5 becomes
    // 0.
    const int64_t seconds = std::min<int64_t>(std::max<int64_t>(secondsOfDay, 0), 86399);
    // An unset override is unequal to any number, so choosing midnight (0) for the first time is
    // still stored.
    if (aviationSettings_->endurance()->clockStartTimeOfDaySecondsOverride() == seconds) {
        return;
    }
    // The event says only that an override was set, not which time was chosen.
    storeSettings(withEndurance({.clockStartTimeOfDaySecondsOverride = seconds}), "dirtbikeEndurance",
                  {{"clock_start_override", settingFlagText(true)}});
}

void StudioState::clearEnduranceClockStartTimeOverride() {
    // Tests whether an override exists, not its value, so an override of 0 can be cleared like any
    // other.
    if (!aviationSettings_->endurance()->clockStartTimeOfDaySecondsOverride()) {
        return;
    }
    // Each number from 0 to 86399 is a real time of day, so removal has a flag of its own instead
    // of a special value.
    storeSettings(withEndurance({.clearClockStartTimeOfDaySecondsOverride = true}), "dirtbikeEndurance",
                  {{"clock_start_override", settingFlagText(false)}});
}

std::optional<int> StudioState::enduranceClockStartSeconds(std::optional<int> gpsStartSeconds) const {
    // The condition asks whether an override is present, so midnight counts: an override of 0 wins
    // over a GPS start of 30000. With neither, the result is none.
    if (const std::optional<int> chosen = aviationSettings_->endurance()->clockStartTimeOfDaySecondsOverride()) {
        return chosen;
    }
    return gpsStartSeconds;
}

// --- dirt-bike elevation profile and compass ----------------------------------------------------

void StudioState::setDirtbikeAltitudeFillMode(DirtbikeAltitudeFillMode mode) {
    if (mode == aviationSettings_->dirtbikeAltitudeFillMode()) {
        return;
    }
    // The elevation profile's fields sit directly on the aviation settings, so copyWith is called
    // on that object itself, with no nested gauge record to rebuild first.
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeFillMode = mode}), "dirtbikeAltitudeGraph",
                  {{"fill_mode", settingNameText(mode, kDirtbikeAltitudeFillModeNames)}});
}

void StudioState::setDirtbikeAltitudeFillColor(uint32_t argb) {
    // All 32 bits are compared, so a colour that differs only in its alpha byte is a change too.
    if (argb == aviationSettings_->dirtbikeAltitudeFillColor()) {
        return;
    }
    // The colour is reported as a decimal number: 0xFF000000 is sent as "4278190080".
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeFillColor = argb}), "dirtbikeAltitudeGraph",
                  {{"fill_color", std::to_string(argb)}});
}

void StudioState::setDirtbikeAltitudeFillOpacity(double opacity) {
    storeFraction(
        opacity, aviationSettings_->dirtbikeAltitudeFillOpacity(),
        [this](double value) { return aviationSettings_->copyWith({.dirtbikeAltitudeFillOpacity = value}); },
        "dirtbikeAltitudeGraph", "fill_opacity");
}

void StudioState::setDirtbikeAltitudeUnit(DirtbikeAltitudeUnit unit) {
    if (unit == aviationSettings_->dirtbikeAltitudeUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeUnit = unit}), "dirtbikeAltitudeGraph",
                  {{"altitude_unit", settingNameText(unit, kDirtbikeAltitudeUnitNames)}});
}

void StudioState::setDirtbikeAltitudeSpeedUnit(SpeedometerUnit unit) {
    if (unit == aviationSettings_->dirtbikeAltitudeSpeedUnit()) {
        return;
    }
    // This unit belongs to the elevation profile alone; the speedometer and the trip gauge keep
    // their own.
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeSpeedUnit = unit}), "dirtbikeAltitudeGraph",
                  {{"speed_unit", settingNameText(unit, kSpeedometerUnitNames)}});
}

void StudioState::setDirtbikeAltitudeShowAltitudeReadout(bool shown) {
    if (shown == aviationSettings_->dirtbikeAltitudeShowAltitudeReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeShowAltitudeReadout = shown}), "dirtbikeAltitudeGraph",
                  {{"show_altitude_readout", settingFlagText(shown)}});
}

void StudioState::setDirtbikeAltitudeShowSpeedReadout(bool shown) {
    if (shown == aviationSettings_->dirtbikeAltitudeShowSpeedReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.dirtbikeAltitudeShowSpeedReadout = shown}), "dirtbikeAltitudeGraph",
                  {{"show_speed_readout", settingFlagText(shown)}});
}

void StudioState::setDirtbikeCompassBackgroundOpacity(double opacity) {
    storeFraction(
        opacity, aviationSettings_->dirtbikeCompassBackgroundOpacity(),
        [this](double value) { return aviationSettings_->copyWith({.dirtbikeCompassBackgroundOpacity = value}); },
        "dirtbikeCompass", "background_opacity");
}

void StudioState::setDirtbikeCompassDigitalReadout(bool shown) {
    if (shown == aviationSettings_->showDirtbikeCompassDigitalReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.showDirtbikeCompassDigitalReadout = shown}), "dirtbikeCompass",
                  {{"digital_readout", settingFlagText(shown)}});
}

}  // namespace orvelle
