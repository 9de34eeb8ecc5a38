/*
 * Merges a set of changes into a fresh settings object and compares two objects by value. copyWith
 * copies the current object, writes each member as either the change or the current value, and
 * hands the result out as a pointer to const. Nested groups are passed on as pointers, which keeps
 * their identity when they are not replaced. The equality operator follows those pointers and
 * compares contents, so comparing by identity and comparing by value can give different answers.
 */
#include "overlays/model/aviation_overlay_settings.h"

#include "core/clamp.h"

namespace orvelle {

AviationOverlaySettings::Ptr AviationOverlaySettings::copyWith(const Changes& changes) const {
    // Copies only the pointers to the nested groups, so changing one value does not duplicate the
    // map or speedometer settings. A new object is made even when `changes` is empty; code that
    // compares by identity then sees a change although operator== reports none.
    auto result = std::make_shared<AviationOverlaySettings>(*this);
    // The bands are stored as given, without another normalisation. Here and below, an optional
    // that is set wins even when it holds false, 0 or 0.0, so a switch can be turned off and a
    // number put back to zero.
    result->airspeedBands_ = changes.airspeedBands.value_or(airspeedBands_);
    result->airspeedUnit_ = changes.airspeedUnit.value_or(airspeedUnit_);
    result->showAirspeedDigitalReadout_ = changes.showAirspeedDigitalReadout.value_or(showAirspeedDigitalReadout_);
    result->showDirtbikeCompassDigitalReadout_ =
        changes.showDirtbikeCompassDigitalReadout.value_or(showDirtbikeCompassDigitalReadout_);
    // The clamp comes after the fallback, so it covers the current value as well as a new one: 1.7
    // gives 1.0, -0.2 gives 0.0, and with no change a current 0.25 stays 0.25.
    result->dirtbikeCompassBackgroundOpacity_ =
        clampDouble(changes.dirtbikeCompassBackgroundOpacity.value_or(dirtbikeCompassBackgroundOpacity_), 0.0, 1.0);
    // Any 32-bit value is accepted, 0 included, because the optional, not a reserved colour, tells
    // whether a change was given.
    result->dirtbikeAltitudeFillColor_ = changes.dirtbikeAltitudeFillColor.value_or(dirtbikeAltitudeFillColor_);
    result->dirtbikeAltitudeFillOpacity_ =
        clampDouble(changes.dirtbikeAltitudeFillOpacity.value_or(dirtbikeAltitudeFillOpacity_), 0.0, 1.0);
    result->dirtbikeAltitudeFillMode_ = changes.dirtbikeAltitudeFillMode.value_or(dirtbikeAltitudeFillMode_);
    result->dirtbikeAltitudeUnit_ = changes.dirtbikeAltitudeUnit.value_or(dirtbikeAltitudeUnit_);
    result->dirtbikeAltitudeSpeedUnit_ = changes.dirtbikeAltitudeSpeedUnit.value_or(dirtbikeAltitudeSpeedUnit_);
    result->dirtbikeAltitudeShowAltitudeReadout_ =
        changes.dirtbikeAltitudeShowAltitudeReadout.value_or(dirtbikeAltitudeShowAltitudeReadout_);
    result->dirtbikeAltitudeShowSpeedReadout_ =
        changes.dirtbikeAltitudeShowSpeedReadout.value_or(dirtbikeAltitudeShowSpeedReadout_);
    result->snowDescentRailSpeedUnit_ = changes.snowDescentRailSpeedUnit.value_or(snowDescentRailSpeedUnit_);
    result->snowDescentRailAltitudeUnit_ = changes.snowDescentRailAltitudeUnit.value_or(snowDescentRailAltitudeUnit_);
    result->snowDescentRailShowSpeedReadout_ =
        changes.snowDescentRailShowSpeedReadout.value_or(snowDescentRailShowSpeedReadout_);
    result->snowDescentRailShowAltitudeReadout_ =
        changes.snowDescentRailShowAltitudeReadout.value_or(snowDescentRailShowAltitudeReadout_);
    // Each fraction has its own clamp, since nothing checks the finished object as a whole. A new
    // fraction needs the same call or it is stored unchecked.
    result->snowDescentRailVisualIntensity_ =
        clampDouble(changes.snowDescentRailVisualIntensity.value_or(snowDescentRailVisualIntensity_), 0.0, 1.0);
    result->snowDescentRailReadoutsSide_ = changes.snowDescentRailReadoutsSide.value_or(snowDescentRailReadoutsSide_);
    result->snowDescentRailShowTopSpeedBurst_ =
        changes.snowDescentRailShowTopSpeedBurst.value_or(snowDescentRailShowTopSpeedBurst_);
    result->snowDescentRailShowVertDropCounter_ =
        changes.snowDescentRailShowVertDropCounter.value_or(snowDescentRailShowVertDropCounter_);
    result->snowDescentRailShowSnowSprayTail_ =
        changes.snowDescentRailShowSnowSprayTail.value_or(snowDescentRailShowSnowSprayTail_);
    result->snowDescentRailShowTerrainEnergyGlow_ =
        changes.snowDescentRailShowTerrainEnergyGlow.value_or(snowDescentRailShowTerrainEnergyGlow_);
    result->snowDescentRailShowDifficultyZones_ =
        changes.snowDescentRailShowDifficultyZones.value_or(snowDescentRailShowDifficultyZones_);
    result->snowDescentRailShowLiftLineGates_ =
        changes.snowDescentRailShowLiftLineGates.value_or(snowDescentRailShowLiftLineGates_);
    result->snowDescentRateUnit_ = changes.snowDescentRateUnit.value_or(snowDescentRateUnit_);
    result->snowDescentRateReadoutsSide_ = changes.snowDescentRateReadoutsSide.value_or(snowDescentRateReadoutsSide_);
    result->gaugeBackgroundOpacity_ =
        clampDouble(changes.gaugeBackgroundOpacity.value_or(gaugeBackgroundOpacity_), 0.0, 1.0);
    // Not clamped, so a reference below zero, such as -150.0, is stored as it is.
    result->altimeterZeroReferenceFt_ = changes.altimeterZeroReferenceFt.value_or(altimeterZeroReferenceFt_);
    result->attitudeMount_ = changes.attitudeMount.value_or(attitudeMount_);
    result->attitudeCalibration_ = changes.attitudeCalibration.value_or(attitudeCalibration_);
    result->hudColor_ = changes.hudColor.value_or(hudColor_);
    result->hudGlowEnabled_ = changes.hudGlowEnabled.value_or(hudGlowEnabled_);
    result->hudGlowStrength_ = clampDouble(changes.hudGlowStrength.value_or(hudGlowStrength_), 0.0, 1.0);
    result->hudSpeedUnit_ = changes.hudSpeedUnit.value_or(hudSpeedUnit_);
    result->hudAltitudeUnit_ = changes.hudAltitudeUnit.value_or(hudAltitudeUnit_);
    result->hudShowCardinals_ = changes.hudShowCardinals.value_or(hudShowCardinals_);
    result->hudShowDigitalHeading_ = changes.hudShowDigitalHeading.value_or(hudShowDigitalHeading_);
    result->hudShowTrendMarkers_ = changes.hudShowTrendMarkers.value_or(hudShowTrendMarkers_);
    // For these pointers null takes the part of the empty optional. Falling back to the current
    // pointer keeps the group non-null, which the equality operator needs, and keeps its address,
    // so a painter that compares groups by identity is not made to redraw by an unrelated change.
    // A new object with equal contents does change the address.
    result->speedometer_ = changes.speedometer ? changes.speedometer : speedometer_;
    result->tripGauge_ = changes.tripGauge ? changes.tripGauge : tripGauge_;
    result->endurance_ = changes.endurance ? changes.endurance : endurance_;
    result->fourByFourTilt_ = changes.fourByFourTilt ? changes.fourByFourTilt : fourByFourTilt_;
    result->snowSlopeAngle_ = changes.snowSlopeAngle ? changes.snowSlopeAngle : snowSlopeAngle_;
    result->mapSettings_ = changes.mapSettings ? changes.mapSettings : mapSettings_;
    // Becomes a pointer to const on return. Until then nobody else holds the object, which is why
    // its fields can still be written above.
    return result;
}

// Written out because a defaulted operator would compare the shared pointers by address, and equal
// groups held in separate objects would count as different. A member added to the class must be
// added here too, or two objects that differ only in it compare equal.
bool AviationOverlaySettings::operator==(const AviationOverlaySettings& other) const {
    // The nested groups come last, so a difference in a direct member skips their comparison.
    // Dereferencing needs non-null pointers on both sides; that holds after construction and
    // copyWith, but not for an object that has been moved from. Doubles are compared exactly, so a
    // NaN altimeter reference makes an object unequal even to itself.
    return airspeedBands_ == other.airspeedBands_ && airspeedUnit_ == other.airspeedUnit_ &&
           showAirspeedDigitalReadout_ == other.showAirspeedDigitalReadout_ &&
           showDirtbikeCompassDigitalReadout_ == other.showDirtbikeCompassDigitalReadout_ &&
           dirtbikeCompassBackgroundOpacity_ == other.dirtbikeCompassBackgroundOpacity_ &&
           dirtbikeAltitudeFillColor_ == other.dirtbikeAltitudeFillColor_ &&
           dirtbikeAltitudeFillOpacity_ == other.dirtbikeAltitudeFillOpacity_ &&
           dirtbikeAltitudeFillMode_ == other.dirtbikeAltitudeFillMode_ &&
           dirtbikeAltitudeUnit_ == other.dirtbikeAltitudeUnit_ &&
           dirtbikeAltitudeSpeedUnit_ == other.dirtbikeAltitudeSpeedUnit_ &&
           dirtbikeAltitudeShowAltitudeReadout_ == other.dirtbikeAltitudeShowAltitudeReadout_ &&
           dirtbikeAltitudeShowSpeedReadout_ == other.dirtbikeAltitudeShowSpeedReadout_ &&
           snowDescentRailSpeedUnit_ == other.snowDescentRailSpeedUnit_ &&
           snowDescentRailAltitudeUnit_ == other.snowDescentRailAltitudeUnit_ &&
           snowDescentRailShowSpeedReadout_ == other.snowDescentRailShowSpeedReadout_ &&
           snowDescentRailShowAltitudeReadout_ == other.snowDescentRailShowAltitudeReadout_ &&
           snowDescentRailVisualIntensity_ == other.snowDescentRailVisualIntensity_ &&
           snowDescentRailReadoutsSide_ == other.snowDescentRailReadoutsSide_ &&
           snowDescentRailShowTopSpeedBurst_ == other.snowDescentRailShowTopSpeedBurst_ &&
           snowDescentRailShowVertDropCounter_ == other.snowDescentRailShowVertDropCounter_ &&
           snowDescentRailShowSnowSprayTail_ == other.snowDescentRailShowSnowSprayTail_ &&
           snowDescentRailShowTerrainEnergyGlow_ == other.snowDescentRailShowTerrainEnergyGlow_ &&
           snowDescentRailShowDifficultyZones_ == other.snowDescentRailShowDifficultyZones_ &&
           snowDescentRailShowLiftLineGates_ == other.snowDescentRailShowLiftLineGates_ &&
           snowDescentRateUnit_ == other.snowDescentRateUnit_ &&
           snowDescentRateReadoutsSide_ == other.snowDescentRateReadoutsSide_ &&
           gaugeBackgroundOpacity_ == other.gaugeBackgroundOpacity_ &&
           altimeterZeroReferenceFt_ == other.altimeterZeroReferenceFt_ && attitudeMount_ == other.attitudeMount_ &&
           attitudeCalibration_ == other.attitudeCalibration_ && hudColor_ == other.hudColor_ &&
           hudGlowEnabled_ == other.hudGlowEnabled_ && hudGlowStrength_ == other.hudGlowStrength_ &&
           hudSpeedUnit_ == other.hudSpeedUnit_ && hudAltitudeUnit_ == other.hudAltitudeUnit_ &&
           hudShowCardinals_ == other.hudShowCardinals_ && hudShowDigitalHeading_ == other.hudShowDigitalHeading_ &&
           hudShowTrendMarkers_ == other.hudShowTrendMarkers_ && *speedometer_ == *other.speedometer_ &&
           *tripGauge_ == *other.tripGauge_ && *endurance_ == *other.endurance_ &&
           *fourByFourTilt_ == *other.fourByFourTilt_ && *snowSlopeAngle_ == *other.snowSlopeAngle_ &&
           *mapSettings_ == *other.mapSettings_;
}

}  // namespace orvelle
