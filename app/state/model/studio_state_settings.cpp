// The gauge and HUD settings setters of StudioState. Every change builds a new settings object
// through the settings' own copyWith (which keeps the ranges), so painters that compare settings
// by identity redraw exactly when something changed.

#include "state/model/studio_state.h"

#include <cmath>

#include "core/clamp.h"
#include "state/model/setting_value_text.h"

namespace orvelle {

namespace {

// Smallest change in a 0 to 1 setting that storeFraction treats as real; a move below it is
// dropped.
constexpr double kFractionStep = 0.001;
// Both factors count units per knot, so a speed shown in kph or mph is divided by them to get
// knots.
constexpr double kKphPerKnot = 1.852;
constexpr double kMphPerKnot = 1.150779448;

// Builds a change set with one band edge filled in and the others unset, so copyWith leaves those
// edges as they are. Keys must match exactly. Red has a start but no end here, so "redEnd" falls
// through to nullopt like any unknown key, and the caller must check for that before storing.
std::optional<AirspeedBands::Changes> bandChanges(const std::string& key, double knots) {
    AirspeedBands::Changes changes;
    if (key == "min") {
        changes.min = knots;
    } else if (key == "max") {
        changes.max = knots;
    } else if (key == "whiteStart") {
        changes.whiteStart = knots;
    } else if (key == "whiteEnd") {
        changes.whiteEnd = knots;
    } else if (key == "greenStart") {
        changes.greenStart = knots;
    } else if (key == "greenEnd") {
        changes.greenEnd = knots;
    } else if (key == "yellowStart") {
        changes.yellowStart = knots;
    } else if (key == "yellowEnd") {
        changes.yellowEnd = knots;
    } else if (key == "redStart") {
        changes.redStart = knots;
    } else {
        return std::nullopt;
    }
    return changes;
}

// Angles in degrees. The functions below fill this by position, as in {rollDeg, -pitchDeg}, so
// swapping the two fields would silently swap pitch and roll throughout.
struct PitchRoll {
    double pitchDeg;
    double rollDeg;
};

// Pitch and roll as the camera sees them, given how it is mounted on the vehicle.
PitchRoll turnedByMount(const AttitudeMount& mount, double pitchDeg, double rollDeg) {
    // Starts as the unturned reading, which is also the forward result. There is no default case,
    // so a new facing added to the enum without a case here would pass its angles through
    // unturned.
    PitchRoll turned{pitchDeg, rollDeg};
    switch (mount.facing()) {
        case AttitudeCameraFacing::forward:
            break;
        case AttitudeCameraFacing::right:
            // A sideways camera sees the vehicle's roll as pitch and its pitch as roll. With pitch
            // 5 and roll 10, facing right gives pitch 10 and roll -5, while facing left gives
            // pitch -10 and roll 5. Both lines read the parameters rather than turned, so the swap
            // needs no temporary.
            turned = {rollDeg, -pitchDeg};
            break;
        case AttitudeCameraFacing::backward:
            turned = {-pitchDeg, -rollDeg};
            break;
        case AttitudeCameraFacing::left:
            turned = {-rollDeg, pitchDeg};
            break;
    }
    // Applied to the pair already turned by the facing: pitch 5 and roll 10 facing right become
    // (10, -5), and upside down then makes them (-10, 5).
    if (mount.upsideDown()) {
        turned = {-turned.pitchDeg, -turned.rollDeg};
    }
    return turned;
}

// The reading that should count as level becomes the offsets themselves. It must already be turned
// by the mount, because calibrated() subtracts the offsets after turning.
AttitudeCalibration calibrationFrom(PitchRoll zero) {
    return AttitudeCalibration().copyWith({.pitchOffset = zero.pitchDeg, .rollOffset = zero.rollDeg});
}

// Turns first, then subtracts, in the same frame the capture used. Facing right, a capture at raw
// (5, 10) gives the zero (10, -5); a later raw (5, 12) turns to (12, -5) and reads (2, 0).
// Subtracting before the turn would take the pitch offset from the wrong axis.
PitchRoll calibrated(const AttitudeMount& mount, const AttitudeCalibration& calibration, double pitchDeg,
                     double rollDeg) {
    const PitchRoll turned = turnedByMount(mount, pitchDeg, rollDeg);
    return {turned.pitchDeg - calibration.pitchOffset(), turned.rollDeg - calibration.rollOffset()};
}

}  // namespace

// --- shared steps -------------------------------------------------------------------------------

void StudioState::storeSettings(AviationOverlaySettings::Ptr next, const std::optional<std::string>& overlayId,
                                std::initializer_list<SettingChange> changes) {
    // The new settings go in before the signal, because a directly connected slot runs inside emit
    // and must already read the new values.
    aviationSettings_ = std::move(next);
    for (const auto& [key, value] : changes) {
        if (overlayId) {
            trackOverlaySettingChanged(*overlayId, key, value);
        } else {
            trackSelectedOverlaySettingChanged(key, value);
        }
    }
    // Outside the loop, so a change with two entries, such as a mount, still causes a single
    // signal.
    emit changed();
}

// Shared path for settings that run from 0 to 1. The request is clamped before it is compared, so
// asking for 1.3 while 1.0 is stored counts as no change. The make callback builds the settings
// around the clamped value, which lets one function serve fields in the outer record and in nested
// ones.
void StudioState::storeFraction(double requested, double stored,
                                const std::function<AviationOverlaySettings::Ptr(double)>& make,
                                const std::optional<std::string>& overlayId, const std::string& settingKey) {
    const double fraction = clampDouble(requested, 0.0, 1.0);
    // The comparison is with the stored value, not the previous request, so small steps of a slow
    // drag add up: from 0.5, a request of 0.5004 is dropped but 0.502 is stored.
    if (std::fabs(fraction - stored) < kFractionStep) {
        return;
    }
    // make runs while the old settings are still in place, so its copy starts from the current
    // values. The report carries the clamped fraction, not the raw request.
    storeSettings(make(fraction), overlayId, {{settingKey, settingNumberText(fraction)}});
}

// The same scheme as storeFraction for dial ranges in degrees: a request of 120 becomes 90, one of
// 4 becomes 10, and a difference under 0.1 degree is ignored. Pitch and roll share the key
// "dial_range_deg", so the overlay ID is what tells their reports apart.
void StudioState::storeDialRange(double requested, double stored,
                                 const std::function<AviationOverlaySettings::Ptr(double)>& make,
                                 const char* overlayId) {
    const double degrees = clampDouble(requested, 10.0, 90.0);
    if (std::fabs(degrees - stored) < 0.1) {
        return;
    }
    storeSettings(make(degrees), overlayId, {{"dial_range_deg", settingNumberText(degrees)}});
}

// Copies on two levels: a new speedometer record inside a new outer record, so a comparison by
// identity sees the change at either level. Nothing is stored yet; the result has to go through
// storeSettings to take effect. The other with... helpers follow the same pattern for their own
// nested record.
AviationOverlaySettings::Ptr StudioState::withSpeedometer(const DirtbikeSpeedometerSettings::Changes& changes) const {
    return aviationSettings_->copyWith({.speedometer = aviationSettings_->speedometer()->copyWith(changes)});
}

AviationOverlaySettings::Ptr StudioState::withTripGauge(const DirtbikeTripGaugeSettings::Changes& changes) const {
    return aviationSettings_->copyWith({.tripGauge = aviationSettings_->tripGauge()->copyWith(changes)});
}

AviationOverlaySettings::Ptr StudioState::withEndurance(const DirtbikeEnduranceSettings::Changes& changes) const {
    return aviationSettings_->copyWith({.endurance = aviationSettings_->endurance()->copyWith(changes)});
}

AviationOverlaySettings::Ptr StudioState::withFourByFour(const FourByFourTiltSettings::Changes& changes) const {
    return aviationSettings_->copyWith({.fourByFourTilt = aviationSettings_->fourByFourTilt()->copyWith(changes)});
}

AviationOverlaySettings::Ptr StudioState::withSlopeAngle(const SnowSlopeAngleSettings::Changes& changes) const {
    return aviationSettings_->copyWith({.snowSlopeAngle = aviationSettings_->snowSlopeAngle()->copyWith(changes)});
}

// Mount and calibration are held once for both four-by-four gauges, but a report names one
// overlay. The roll gauge is named when it is the selected one; with any other selection the
// report goes to the pitch gauge.
std::string StudioState::fourByFourMountOverlayId() const {
    return selectedOverlayId_ == "fourByFourRoll" ? "fourByFourRoll" : "fourByFourPitch";
}

// --- whole records ------------------------------------------------------------------------------

void StudioState::setAviationSettings(AviationOverlaySettings::Ptr settings) {
    aviationSettings_ = settings ? std::move(settings) : std::make_shared<const AviationOverlaySettings>();
    emit changed();
}

void StudioState::setMapSettings(MapOverlaySettings::Ptr settings) {
    // Every control of the map card builds a new record, so re-selecting a value is still reported;
    // only the record already held is ignored.
    if (!settings || settings == aviationSettings_->mapSettings()) {
        return;
    }
    // The style name has to be read before the next line moves the pointer away.
    const std::string style = settingNameText(settings->style(), kMapStyleIdNames);
    storeSettings(aviationSettings_->copyWith({.mapSettings = std::move(settings)}), "map", {{"settings", style}});
}

// --- aviation gauges and fighter HUD ------------------------------------------------------------

void StudioState::setGaugeBackgroundOpacity(double opacity) {
    storeFraction(
        opacity, aviationSettings_->gaugeBackgroundOpacity(),
        [this](double value) { return aviationSettings_->copyWith({.gaugeBackgroundOpacity = value}); }, std::nullopt,
        "gauge_background_opacity");
}

// The early return is the pattern for the plain setters below: an equal value keeps the current
// settings object, so nothing is reported and no redraw is triggered. copyWith is given the one
// changed field and carries over the rest.
void StudioState::setAirspeedUnit(AviationAirspeedUnit unit) {
    if (unit == aviationSettings_->airspeedUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.airspeedUnit = unit}), "airspeed",
                  {{"unit", settingNameText(unit, kAviationAirspeedUnitNames)}});
}

void StudioState::setAirspeedDigitalReadout(bool shown) {
    if (shown == aviationSettings_->showAirspeedDigitalReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.showAirspeedDigitalReadout = shown}), "airspeed",
                  {{"digital_readout", settingFlagText(shown)}});
}

// Bands are stored in knots whatever unit is shown, so changing the unit later does not require
// rewriting them. With kph shown, an entry of 100 is stored as 100 / 1.852, about 54 knots. With
// any unit other than kph or mph, the number is taken as knots already.
void StudioState::setAirspeedBand(const std::string& bandKey, double valueInShownUnit) {
    double knots = valueInShownUnit;
    if (aviationSettings_->airspeedUnit() == AviationAirspeedUnit::kph) {
        knots /= kKphPerKnot;
    } else if (aviationSettings_->airspeedUnit() == AviationAirspeedUnit::mph) {
        knots /= kMphPerKnot;
    }
    const auto changes = bandChanges(bandKey, knots);
    // An unknown key ends here, before anything is stored, reported or signalled.
    if (!changes) {
        return;
    }
    // The report carries the number as entered in the shown unit, while the stored band holds
    // knots. The two differ unless knots are shown.
    storeSettings(aviationSettings_->copyWith({.airspeedBands = aviationSettings_->airspeedBands().copyWith(*changes)}),
                  "airspeed", {{"band_" + bandKey, settingNumberText(valueInShownUnit)}});
}

// Shared by the attitude gauge and the four-by-four pair. An argument left as nullopt keeps that
// part of the mount, so a caller can flip upsideDown without knowing the facing. The merged mount
// is what gets compared, so passing the current values back keeps the calibration too.
void StudioState::storeMount(MountedGauge gauge, std::optional<AttitudeCameraFacing> facing,
                             std::optional<bool> upsideDown) {
    const bool fourByFour = gauge == MountedGauge::fourByFour;
    const AttitudeMount& stored =
        fourByFour ? aviationSettings_->fourByFourTilt()->mount() : aviationSettings_->attitudeMount();
    const AttitudeMount mount = stored.copyWith({.facing = facing, .upsideDown = upsideDown});
    if (mount == stored) {
        return;
    }
    // A calibration taken in the old mount would be wrong in the new one.
    const auto next =
        fourByFour
            ? withFourByFour({.mount = mount, .calibration = AttitudeCalibration()})
            : aviationSettings_->copyWith({.attitudeMount = mount, .attitudeCalibration = AttitudeCalibration()});
    // Both parts of the mount are reported even when one changed, which gives each report the
    // complete new mount.
    storeSettings(next, fourByFour ? fourByFourMountOverlayId() : std::string("attitude"),
                  {{"mount_facing", settingNameText(mount.facing(), kAttitudeCameraFacingNames)},
                   {"mount_upside_down", settingFlagText(mount.upsideDown())}});
}

void StudioState::setAttitudeMount(std::optional<AttitudeCameraFacing> facing, std::optional<bool> upsideDown) {
    storeMount(MountedGauge::attitude, facing, upsideDown);
}

// Makes the present tilt the new zero. The snapshot must be raw: with an offset of 3 in force, a
// level vehicle's calibrated pitch is 0, and capturing that would replace the 3 with 0 and undo
// the zeroing.
void StudioState::captureAttitudeCalibration(const TelemetrySnapshot& rawSnapshot) {
    // A tilt read from a file may be NaN; stored as offsets it would spoil every later gauge frame.
    if (!std::isfinite(rawSnapshot.pitchDeg) || !std::isfinite(rawSnapshot.rollDeg)) {
        return;
    }
    // Turned with the current mount, as applyAttitudeCalibration will do later. That is why
    // storeMount drops the calibration when the mount changes.
    const PitchRoll zero = turnedByMount(aviationSettings_->attitudeMount(), rawSnapshot.pitchDeg, rawSnapshot.rollDeg);
    storeSettings(aviationSettings_->copyWith({.attitudeCalibration = calibrationFrom(zero)}), "attitude",
                  {{"calibration", "snapshot"}});
}

void StudioState::captureAltimeterZeroReference(const TelemetrySnapshot& rawSnapshot) {
    const double altitudeFt = rawSnapshot.altitudeFt;
    // The finite test is needed as well as the tolerance: a NaN altitude makes the comparison
    // false and would otherwise be stored. Differences below 0.01 ft are ignored.
    if (!std::isfinite(altitudeFt) || std::fabs(altitudeFt - aviationSettings_->altimeterZeroReferenceFt()) < 0.01) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.altimeterZeroReferenceFt = altitudeFt}), "altitude",
                  {{"zero_reference_ft", settingNumberText(altitudeFt)}});
}

void StudioState::resetAttitudeCalibration() {
    // A default-constructed calibration stands for "not calibrated", so a reset with nothing to
    // undo does not signal. The mount is left alone.
    if (aviationSettings_->attitudeCalibration() == AttitudeCalibration()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.attitudeCalibration = AttitudeCalibration()}), "attitude",
                  {{"calibration", "reset"}});
}

void StudioState::resetAltimeterZeroReference() {
    // Zero feet is the reset state, tested with the same 0.01 ft tolerance as the capture.
    if (std::fabs(aviationSettings_->altimeterZeroReferenceFt()) < 0.01) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.altimeterZeroReferenceFt = 0.0}), "altitude",
                  {{"zero_reference_ft", settingNumberText(0.0)}});
}

void StudioState::setHudColor(uint32_t argb) {
    if (argb == aviationSettings_->hudColor()) {
        return;
    }
    // The colour is reported as a decimal number: 0xFF00FF00 appears as "4278255360". Alpha is
    // part of the value, so a change in alpha alone counts as a change.
    storeSettings(aviationSettings_->copyWith({.hudColor = argb}), "fighterHud", {{"color", std::to_string(argb)}});
}

// Leaves the glow strength untouched, so switching the glow off and on again brings back the same
// strength.
void StudioState::setHudGlowEnabled(bool enabled) {
    if (enabled == aviationSettings_->hudGlowEnabled()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudGlowEnabled = enabled}), "fighterHud",
                  {{"glow_enabled", settingFlagText(enabled)}});
}

void StudioState::setHudGlowStrength(double strength) {
    storeFraction(
        strength, aviationSettings_->hudGlowStrength(),
        [this](double value) { return aviationSettings_->copyWith({.hudGlowStrength = value}); }, "fighterHud",
        "glow_strength");
}

void StudioState::setHudSpeedUnit(HudSpeedUnit unit) {
    if (unit == aviationSettings_->hudSpeedUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudSpeedUnit = unit}), "fighterHud",
                  {{"speed_unit", settingNameText(unit, kHudSpeedUnitNames)}});
}

void StudioState::setHudAltitudeUnit(HudAltitudeUnit unit) {
    if (unit == aviationSettings_->hudAltitudeUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudAltitudeUnit = unit}), "fighterHud",
                  {{"altitude_unit", settingNameText(unit, kHudAltitudeUnitNames)}});
}

void StudioState::setHudShowCardinals(bool shown) {
    if (shown == aviationSettings_->hudShowCardinals()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudShowCardinals = shown}), "fighterHud",
                  {{"show_cardinals", settingFlagText(shown)}});
}

void StudioState::setHudShowDigitalHeading(bool shown) {
    if (shown == aviationSettings_->hudShowDigitalHeading()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudShowDigitalHeading = shown}), "fighterHud",
                  {{"show_digital_heading", settingFlagText(shown)}});
}

void StudioState::setHudShowTrendMarkers(bool shown) {
    if (shown == aviationSettings_->hudShowTrendMarkers()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.hudShowTrendMarkers = shown}), "fighterHud",
                  {{"show_trend_markers", settingFlagText(shown)}});
}

// --- four-by-four gauges ------------------------------------------------------------------------

void StudioState::setFourByFourStyle(FourByFourGaugeStyle style) {
    if (style == aviationSettings_->fourByFourTilt()->style()) {
        return;
    }
    storeSettings(withFourByFour({.style = style}), std::nullopt,
                  {{"style", settingNameText(style, kFourByFourGaugeStyleNames)}});
}

void StudioState::setFourByFourShowHorizon(bool shown) {
    if (shown == aviationSettings_->fourByFourTilt()->showHorizon()) {
        return;
    }
    storeSettings(withFourByFour({.showHorizon = shown}), std::nullopt, {{"show_horizon", settingFlagText(shown)}});
}

void StudioState::setFourByFourShowNumericReadout(bool shown) {
    if (shown == aviationSettings_->fourByFourTilt()->showNumericReadout()) {
        return;
    }
    storeSettings(withFourByFour({.showNumericReadout = shown}), std::nullopt,
                  {{"show_numeric_readout", settingFlagText(shown)}});
}

// The value sits in the nested tilt record, so the callback goes through withFourByFour.
// storeDialRange limits it to 10 to 90 degrees first.
void StudioState::setFourByFourPitchDialRange(double degrees) {
    storeDialRange(
        degrees, aviationSettings_->fourByFourTilt()->pitchDialRangeDeg(),
        [this](double value) { return withFourByFour({.pitchDialRangeDeg = value}); }, "fourByFourPitch");
}

void StudioState::setFourByFourRollDialRange(double degrees) {
    storeDialRange(
        degrees, aviationSettings_->fourByFourTilt()->rollDialRangeDeg(),
        [this](double value) { return withFourByFour({.rollDialRangeDeg = value}); }, "fourByFourRoll");
}

void StudioState::setFourByFourPitchMarkingsSide(GaugeMarkingsSide side) {
    if (side == aviationSettings_->fourByFourTilt()->pitchMarkingsSide()) {
        return;
    }
    storeSettings(withFourByFour({.pitchMarkingsSide = side}), "fourByFourPitch",
                  {{"markings_side", settingNameText(side, kGaugeMarkingsSideNames)}});
}

void StudioState::setFourByFourRollMarkingsSide(GaugeMarkingsSide side) {
    if (side == aviationSettings_->fourByFourTilt()->rollMarkingsSide()) {
        return;
    }
    storeSettings(withFourByFour({.rollMarkingsSide = side}), "fourByFourRoll",
                  {{"markings_side", settingNameText(side, kGaugeMarkingsSideNames)}});
}

void StudioState::setFourByFourMount(std::optional<AttitudeCameraFacing> facing, std::optional<bool> upsideDown) {
    storeMount(MountedGauge::fourByFour, facing, upsideDown);
}

// Works like captureAttitudeCalibration but reads the snapshot's separate four-by-four angles and
// the tilt record's own mount. The two calibrations are independent, and one capture here zeroes
// both the pitch and the roll gauge.
void StudioState::captureFourByFourCalibration(const TelemetrySnapshot& rawSnapshot) {
    if (!std::isfinite(rawSnapshot.fourByFourPitchDeg) || !std::isfinite(rawSnapshot.fourByFourRollDeg)) {
        return;
    }
    // This refers into the current settings, so it must not be used after storeSettings has
    // replaced them. zero is a plain copy and does not depend on it.
    const FourByFourTiltSettings& tilt = *aviationSettings_->fourByFourTilt();
    const PitchRoll zero = turnedByMount(tilt.mount(), rawSnapshot.fourByFourPitchDeg, rawSnapshot.fourByFourRollDeg);
    storeSettings(withFourByFour({.calibration = calibrationFrom(zero)}), fourByFourMountOverlayId(),
                  {{"calibration", "snapshot"}});
}

TelemetrySnapshot StudioState::applyAttitudeCalibration(const TelemetrySnapshot& snapshot) const {
    // The orvelle:: qualifier is required: inside the class the bare name finds this member and
    // hides the free function that takes the settings.
    return orvelle::applyAttitudeCalibration(*aviationSettings_, snapshot);
}

// Takes raw angles and returns a corrected copy, leaving the input as it was. Run it once per
// snapshot: with a forward mount and a pitch offset of 3, a raw 5 becomes 2, and a second pass
// would make it -1. Both angle pairs are corrected whichever overlay is selected, each with its
// own mount and offsets.
TelemetrySnapshot applyAttitudeCalibration(const AviationOverlaySettings& settings, const TelemetrySnapshot& snapshot) {
    const PitchRoll attitude =
        calibrated(settings.attitudeMount(), settings.attitudeCalibration(), snapshot.pitchDeg, snapshot.rollDeg);
    const FourByFourTiltSettings& tilt = *settings.fourByFourTilt();
    const PitchRoll fourByFour =
        calibrated(tilt.mount(), tilt.calibration(), snapshot.fourByFourPitchDeg, snapshot.fourByFourRollDeg);
    return snapshot.copyWith({.pitchDeg = attitude.pitchDeg,
                              .rollDeg = attitude.rollDeg,
                              .fourByFourPitchDeg = fourByFour.pitchDeg,
                              .fourByFourRollDeg = fourByFour.rollDeg});
}

// Clears the zero for both four-by-four gauges at once, since they share it, and keeps the mount.
void StudioState::resetFourByFourCalibration() {
    if (aviationSettings_->fourByFourTilt()->calibration() == AttitudeCalibration()) {
        return;
    }
    storeSettings(withFourByFour({.calibration = AttitudeCalibration()}), fourByFourMountOverlayId(),
                  {{"calibration", "reset"}});
}

// --- snow overlays ------------------------------------------------------------------------------

void StudioState::setSnowDescentRailSpeedUnit(SpeedometerUnit unit) {
    if (unit == aviationSettings_->snowDescentRailSpeedUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailSpeedUnit = unit}), "snowDescentRail",
                  {{"speed_unit", settingNameText(unit, kSpeedometerUnitNames)}});
}

void StudioState::setSnowDescentRailAltitudeUnit(DirtbikeAltitudeUnit unit) {
    if (unit == aviationSettings_->snowDescentRailAltitudeUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailAltitudeUnit = unit}), "snowDescentRail",
                  {{"altitude_unit", settingNameText(unit, kDirtbikeAltitudeUnitNames)}});
}

void StudioState::setSnowDescentRailReadoutsSide(GaugeMarkingsSide side) {
    if (side == aviationSettings_->snowDescentRailReadoutsSide()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailReadoutsSide = side}), "snowDescentRail",
                  {{"readouts_side", settingNameText(side, kGaugeMarkingsSideNames)}});
}

void StudioState::setSnowDescentRailShowSpeedReadout(bool shown) {
    if (shown == aviationSettings_->snowDescentRailShowSpeedReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailShowSpeedReadout = shown}), "snowDescentRail",
                  {{"show_speed_readout", settingFlagText(shown)}});
}

void StudioState::setSnowDescentRailShowAltitudeReadout(bool shown) {
    if (shown == aviationSettings_->snowDescentRailShowAltitudeReadout()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailShowAltitudeReadout = shown}), "snowDescentRail",
                  {{"show_altitude_readout", settingFlagText(shown)}});
}

// Goes through storeFraction, so it is limited to 0 to 1 and tiny slider moves are dropped.
void StudioState::setSnowDescentRailVisualIntensity(double intensity) {
    storeFraction(
        intensity, aviationSettings_->snowDescentRailVisualIntensity(),
        [this](double value) { return aviationSettings_->copyWith({.snowDescentRailVisualIntensity = value}); },
        "snowDescentRail", "visual_intensity");
}

void StudioState::setSnowDescentRailShowTopSpeedBurst(bool shown) {
    if (shown == aviationSettings_->snowDescentRailShowTopSpeedBurst()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailShowTopSpeedBurst = shown}), "snowDescentRail",
                  {{"show_top_speed_burst", settingFlagText(shown)}});
}

void StudioState::setSnowDescentRailShowVertDropCounter(bool shown) {
    if (shown == aviationSettings_->snowDescentRailShowVertDropCounter()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailShowVertDropCounter = shown}), "snowDescentRail",
                  {{"show_vert_drop_counter", settingFlagText(shown)}});
}

void StudioState::setSnowDescentRailShowSnowSprayTail(bool shown) {
    if (shown == aviationSettings_->snowDescentRailShowSnowSprayTail()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRailShowSnowSprayTail = shown}), "snowDescentRail",
                  {{"show_snow_spray_tail", settingFlagText(shown)}});
}

void StudioState::setSnowDescentRateUnit(SnowVerticalSpeedUnit unit) {
    if (unit == aviationSettings_->snowDescentRateUnit()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRateUnit = unit}), "snowDescentRate",
                  {{"unit", settingNameText(unit, kSnowVerticalSpeedUnitNames)}});
}

void StudioState::setSnowDescentRateReadoutsSide(GaugeMarkingsSide side) {
    if (side == aviationSettings_->snowDescentRateReadoutsSide()) {
        return;
    }
    storeSettings(aviationSettings_->copyWith({.snowDescentRateReadoutsSide = side}), "snowDescentRate",
                  {{"readouts_side", settingNameText(side, kGaugeMarkingsSideNames)}});
}

// The slope line setters report under the overlay ID "snowSlopeAngle", the name of the nested
// record they change.
void StudioState::setSlopeLineSport(SlopeLineSport sport) {
    if (sport == aviationSettings_->snowSlopeAngle()->sport()) {
        return;
    }
    storeSettings(withSlopeAngle({.sport = sport}), "snowSlopeAngle",
                  {{"slope_line_sport", settingNameText(sport, kSlopeLineSportNames)}});
}

void StudioState::setSlopeLineSpeedUnit(SpeedometerUnit unit) {
    if (unit == aviationSettings_->snowSlopeAngle()->speedUnit()) {
        return;
    }
    storeSettings(withSlopeAngle({.speedUnit = unit}), "snowSlopeAngle",
                  {{"speed_unit", settingNameText(unit, kSpeedometerUnitNames)}});
}

void StudioState::setSlopeLineShowSpeedReadout(bool shown) {
    if (shown == aviationSettings_->snowSlopeAngle()->showSpeedReadout()) {
        return;
    }
    storeSettings(withSlopeAngle({.showSpeedReadout = shown}), "snowSlopeAngle",
                  {{"show_speed_readout", settingFlagText(shown)}});
}

// Another 0 to 1 setting, but stored in the nested slope record. The callback therefore rebuilds
// both levels, and storeFraction does the clamping and comparing before it runs.
void StudioState::setSlopeLineSprayIntensity(double intensity) {
    storeFraction(
        intensity, aviationSettings_->snowSlopeAngle()->sprayIntensity(),
        [this](double value) { return withSlopeAngle({.sprayIntensity = value}); }, "snowSlopeAngle",
        "spray_intensity");
}

}  // namespace orvelle
