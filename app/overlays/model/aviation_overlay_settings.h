/*
 * Holds the whole set of overlay settings as one value that callers read through getters and
 * change only by building another. A caller fills the members of Changes it wants replaced and
 * calls copyWith, which returns the merged result. Plain values are stored directly, while six
 * nested groups sit behind shared pointers, so successive versions share the groups that did not
 * change. Those pointers start out non-null and copyWith keeps them so, which equality relies on.
 * A new setting needs an entry in Changes, a getter, a private field and its line in both copyWith
 * and the equality operator.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/json.h"
#include "overlays/model/airspeed_bands.h"
#include "overlays/model/attitude_calibration.h"
#include "overlays/model/attitude_mount.h"
#include "overlays/model/dirtbike_endurance_settings.h"
#include "overlays/model/dirtbike_speedometer_settings.h"
#include "overlays/model/dirtbike_trip_gauge_settings.h"
#include "overlays/model/four_by_four_tilt_settings.h"
#include "overlays/model/map_overlay_settings.h"
#include "overlays/model/overlay_settings_enums.h"
#include "overlays/model/snow_slope_angle_settings.h"

namespace orvelle {

// The settings of every gauge, HUD and map overlay of a project, held once per project (not per
// clip) and stored in the project document under "aviation". An immutable value shared by the
// studio state, the painters and the export: every change makes a new object through copyWith,
// and painters compare the object (and its nested settings objects) by identity to decide
// whether to draw again. Colours are 32-bit ARGB; fractions lie in [0, 1].
class AviationOverlaySettings {
public:
    using Ptr = std::shared_ptr<const AviationOverlaySettings>;

    // Members to replace; an empty member (or a null nested pointer) keeps the current value.
    struct Changes {
        // Replaced as a whole, so start from the current bands to move one limit:
        // airspeedBands().copyWith({.max = 180.0}). On the default bands that also pulls the
        // yellow end and red start from 185 to 180. Bands built from a default object would reset
        // the other values.
        std::optional<AirspeedBands> airspeedBands;
        std::optional<AviationAirspeedUnit> airspeedUnit;
        // For the switches, empty keeps the current value while true and false both replace it.
        // Testing such a member in a condition tells whether it is set, not whether it is true.
        std::optional<bool> showAirspeedDigitalReadout;
        std::optional<bool> showDirtbikeCompassDigitalReadout;
        // May lie outside [0, 1] here; copyWith brings it into range, so 1.5 is stored as 1.0.
        std::optional<double> dirtbikeCompassBackgroundOpacity;
        std::optional<uint32_t> dirtbikeAltitudeFillColor;
        std::optional<double> dirtbikeAltitudeFillOpacity;
        std::optional<DirtbikeAltitudeFillMode> dirtbikeAltitudeFillMode;
        std::optional<DirtbikeAltitudeUnit> dirtbikeAltitudeUnit;
        std::optional<SpeedometerUnit> dirtbikeAltitudeSpeedUnit;
        std::optional<bool> dirtbikeAltitudeShowAltitudeReadout;
        std::optional<bool> dirtbikeAltitudeShowSpeedReadout;
        std::optional<SpeedometerUnit> snowDescentRailSpeedUnit;
        std::optional<DirtbikeAltitudeUnit> snowDescentRailAltitudeUnit;
        std::optional<bool> snowDescentRailShowSpeedReadout;
        std::optional<bool> snowDescentRailShowAltitudeReadout;
        std::optional<double> snowDescentRailVisualIntensity;
        std::optional<GaugeMarkingsSide> snowDescentRailReadoutsSide;
        std::optional<bool> snowDescentRailShowTopSpeedBurst;
        std::optional<bool> snowDescentRailShowVertDropCounter;
        std::optional<bool> snowDescentRailShowSnowSprayTail;
        std::optional<bool> snowDescentRailShowTerrainEnergyGlow;
        std::optional<bool> snowDescentRailShowDifficultyZones;
        std::optional<bool> snowDescentRailShowLiftLineGates;
        std::optional<SnowVerticalSpeedUnit> snowDescentRateUnit;
        std::optional<GaugeMarkingsSide> snowDescentRateReadoutsSide;
        std::optional<double> gaugeBackgroundOpacity;
        std::optional<double> altimeterZeroReferenceFt;
        // Mount and calibration are also replaced whole. To change only the pitch offset, pass
        // attitudeCalibration().copyWith({.pitchOffset = 2.0}); a calibration made from scratch
        // would put the roll offset back to 0.
        std::optional<AttitudeMount> attitudeMount;
        std::optional<AttitudeCalibration> attitudeCalibration;
        std::optional<uint32_t> hudColor;
        std::optional<bool> hudGlowEnabled;
        std::optional<double> hudGlowStrength;
        std::optional<HudSpeedUnit> hudSpeedUnit;
        std::optional<HudAltitudeUnit> hudAltitudeUnit;
        std::optional<bool> hudShowCardinals;
        std::optional<bool> hudShowDigitalHeading;
        std::optional<bool> hudShowTrendMarkers;
        // Plain pointers without an optional, as null already means keep. A group can therefore be
        // exchanged but not removed. Set only the groups that really change: an equal but newly
        // made object has another address and looks changed to code that compares by identity.
        DirtbikeSpeedometerSettings::Ptr speedometer;
        DirtbikeTripGaugeSettings::Ptr tripGauge;
        DirtbikeEnduranceSettings::Ptr endurance;
        FourByFourTiltSettings::Ptr fourByFourTilt;
        SnowSlopeAngleSettings::Ptr snowSlopeAngle;
        MapOverlaySettings::Ptr mapSettings;
    };

    // Gives a complete value, including nested objects of its own. Two default objects are equal
    // by value, yet their nested pointers differ, so a comparison by identity sees them as
    // different.
    AviationOverlaySettings() = default;

    // Refers into this object, so it is valid only while the object lives; hold the owning Ptr or
    // copy the bands to keep them longer.
    const AirspeedBands& airspeedBands() const { return airspeedBands_; }
    AviationAirspeedUnit airspeedUnit() const { return airspeedUnit_; }
    bool showAirspeedDigitalReadout() const { return showAirspeedDigitalReadout_; }
    bool showDirtbikeCompassDigitalReadout() const { return showDirtbikeCompassDigitalReadout_; }
    double dirtbikeCompassBackgroundOpacity() const { return dirtbikeCompassBackgroundOpacity_; }
    uint32_t dirtbikeAltitudeFillColor() const { return dirtbikeAltitudeFillColor_; }
    double dirtbikeAltitudeFillOpacity() const { return dirtbikeAltitudeFillOpacity_; }
    DirtbikeAltitudeFillMode dirtbikeAltitudeFillMode() const { return dirtbikeAltitudeFillMode_; }
    DirtbikeAltitudeUnit dirtbikeAltitudeUnit() const { return dirtbikeAltitudeUnit_; }
    SpeedometerUnit dirtbikeAltitudeSpeedUnit() const { return dirtbikeAltitudeSpeedUnit_; }
    bool dirtbikeAltitudeShowAltitudeReadout() const { return dirtbikeAltitudeShowAltitudeReadout_; }
    bool dirtbikeAltitudeShowSpeedReadout() const { return dirtbikeAltitudeShowSpeedReadout_; }
    SpeedometerUnit snowDescentRailSpeedUnit() const { return snowDescentRailSpeedUnit_; }
    DirtbikeAltitudeUnit snowDescentRailAltitudeUnit() const { return snowDescentRailAltitudeUnit_; }
    bool snowDescentRailShowSpeedReadout() const { return snowDescentRailShowSpeedReadout_; }
    bool snowDescentRailShowAltitudeReadout() const { return snowDescentRailShowAltitudeReadout_; }
    double snowDescentRailVisualIntensity() const { return snowDescentRailVisualIntensity_; }
    GaugeMarkingsSide snowDescentRailReadoutsSide() const { return snowDescentRailReadoutsSide_; }
    bool snowDescentRailShowTopSpeedBurst() const { return snowDescentRailShowTopSpeedBurst_; }
    bool snowDescentRailShowVertDropCounter() const { return snowDescentRailShowVertDropCounter_; }
    bool snowDescentRailShowSnowSprayTail() const { return snowDescentRailShowSnowSprayTail_; }
    bool snowDescentRailShowTerrainEnergyGlow() const { return snowDescentRailShowTerrainEnergyGlow_; }
    bool snowDescentRailShowDifficultyZones() const { return snowDescentRailShowDifficultyZones_; }
    bool snowDescentRailShowLiftLineGates() const { return snowDescentRailShowLiftLineGates_; }
    SnowVerticalSpeedUnit snowDescentRateUnit() const { return snowDescentRateUnit_; }
    GaugeMarkingsSide snowDescentRateReadoutsSide() const { return snowDescentRateReadoutsSide_; }
    double gaugeBackgroundOpacity() const { return gaugeBackgroundOpacity_; }
    double altimeterZeroReferenceFt() const { return altimeterZeroReferenceFt_; }
    const AttitudeMount& attitudeMount() const { return attitudeMount_; }
    const AttitudeCalibration& attitudeCalibration() const { return attitudeCalibration_; }
    uint32_t hudColor() const { return hudColor_; }
    bool hudGlowEnabled() const { return hudGlowEnabled_; }
    double hudGlowStrength() const { return hudGlowStrength_; }
    HudSpeedUnit hudSpeedUnit() const { return hudSpeedUnit_; }
    HudAltitudeUnit hudAltitudeUnit() const { return hudAltitudeUnit_; }
    bool hudShowCardinals() const { return hudShowCardinals_; }
    bool hudShowDigitalHeading() const { return hudShowDigitalHeading_; }
    bool hudShowTrendMarkers() const { return hudShowTrendMarkers_; }
    // The reference is to the pointer held here; copy the pointer to keep the group beyond this
    // object's life. Two versions made by copyWith give the same address for a group that was not
    // replaced.
    const DirtbikeSpeedometerSettings::Ptr& speedometer() const { return speedometer_; }
    const DirtbikeTripGaugeSettings::Ptr& tripGauge() const { return tripGauge_; }
    const DirtbikeEnduranceSettings::Ptr& endurance() const { return endurance_; }
    const FourByFourTiltSettings::Ptr& fourByFourTilt() const { return fourByFourTilt_; }
    const SnowSlopeAngleSettings::Ptr& snowSlopeAngle() const { return snowSlopeAngle_; }
    const MapOverlaySettings::Ptr& mapSettings() const { return mapSettings_; }

    // A new object with the given members replaced. The five fractions
    // (dirtbikeCompassBackgroundOpacity, dirtbikeAltitudeFillOpacity,
    // snowDescentRailVisualIntensity, gaugeBackgroundOpacity, hudGlowStrength) are clamped to
    // [0, 1]; altimeterZeroReferenceFt is not limited, and nested settings are taken as given.
    Ptr copyWith(const Changes& changes) const;

    // The "aviation" object, every key always written, in declaration order.
    Json toJson() const;
    // Never fails: a missing key, a null, a wrongly typed value or an unknown enumeration name
    // keeps the default, and every value read goes through copyWith so the ranges hold.
    static Ptr fromJson(const Json& object);

    // Value equality over every member, nested settings compared by value.
    bool operator==(const AviationOverlaySettings& other) const;

private:
    // Stays in knots whatever airspeedUnit_ says, so a change of unit needs no conversion here;
    // AirspeedBands::scaledBy can produce the figures to show.
    AirspeedBands airspeedBands_;
    AviationAirspeedUnit airspeedUnit_ = AviationAirspeedUnit::knots;
    bool showAirspeedDigitalReadout_ = true;
    bool showDirtbikeCompassDigitalReadout_ = true;
    // The initialisers do not pass through the clamps in copyWith, so a new default for a fraction
    // must itself lie in [0, 1].
    double dirtbikeCompassBackgroundOpacity_ = 0.25;
    // Alpha FF, red 22, green D3, blue EE: an opaque cyan. The opacity of the fill is the separate
    // value below, and changing one leaves the other alone.
    uint32_t dirtbikeAltitudeFillColor_ = 0xFF22D3EEu;
    double dirtbikeAltitudeFillOpacity_ = 0.42;
    DirtbikeAltitudeFillMode dirtbikeAltitudeFillMode_ = DirtbikeAltitudeFillMode::speedGradient;
    DirtbikeAltitudeUnit dirtbikeAltitudeUnit_ = DirtbikeAltitudeUnit::feet;
    // Independent of snowDescentRailSpeedUnit_, although both use SpeedometerUnit; changing one
    // does not change the other.
    SpeedometerUnit dirtbikeAltitudeSpeedUnit_ = SpeedometerUnit::mph;
    bool dirtbikeAltitudeShowAltitudeReadout_ = true;
    bool dirtbikeAltitudeShowSpeedReadout_ = true;
    SpeedometerUnit snowDescentRailSpeedUnit_ = SpeedometerUnit::mph;
    DirtbikeAltitudeUnit snowDescentRailAltitudeUnit_ = DirtbikeAltitudeUnit::feet;
    bool snowDescentRailShowSpeedReadout_ = true;
    bool snowDescentRailShowAltitudeReadout_ = true;
    double snowDescentRailVisualIntensity_ = 0.78;
    GaugeMarkingsSide snowDescentRailReadoutsSide_ = GaugeMarkingsSide::right;
    bool snowDescentRailShowTopSpeedBurst_ = true;
    bool snowDescentRailShowVertDropCounter_ = true;
    bool snowDescentRailShowSnowSprayTail_ = true;
    bool snowDescentRailShowTerrainEnergyGlow_ = true;
    bool snowDescentRailShowDifficultyZones_ = true;
    bool snowDescentRailShowLiftLineGates_ = true;
    SnowVerticalSpeedUnit snowDescentRateUnit_ = SnowVerticalSpeedUnit::feetPerSecond;
    GaugeMarkingsSide snowDescentRateReadoutsSide_ = GaugeMarkingsSide::right;
    double gaugeBackgroundOpacity_ = 1.0;
    // Has no range, unlike the fractions; negative and very large values are kept.
    double altimeterZeroReferenceFt_ = 0.0;
    // The default mount faces forward and is not upside down, and the default calibration has both
    // offsets at 0, so subtracting them changes nothing.
    AttitudeMount attitudeMount_;
    AttitudeCalibration attitudeCalibration_;
    // Alpha FF, red 62, green FF, blue 8A: an opaque light green.
    uint32_t hudColor_ = 0xFF62FF8Au;
    // Kept apart from the strength, so switching the glow off and on again through copyWith brings
    // back the same strength.
    bool hudGlowEnabled_ = true;
    double hudGlowStrength_ = 0.45;
    // The HUD has unit types of its own, so its speed and altitude units do not follow
    // airspeedUnit_ or the dirtbike and snow units.
    HudSpeedUnit hudSpeedUnit_ = HudSpeedUnit::knots;
    HudAltitudeUnit hudAltitudeUnit_ = HudAltitudeUnit::feet;
    bool hudShowCardinals_ = true;
    bool hudShowDigitalHeading_ = true;
    bool hudShowTrendMarkers_ = true;
    // Never null in a constructed object: each group is created here and copyWith ignores a null
    // replacement. Operator== dereferences these pointers without a check, so any new code that
    // sets them must keep this rule. They point to const, which lets several versions share a
    // group without one altering it for the others.
    DirtbikeSpeedometerSettings::Ptr speedometer_ = std::make_shared<const DirtbikeSpeedometerSettings>();
    DirtbikeTripGaugeSettings::Ptr tripGauge_ = std::make_shared<const DirtbikeTripGaugeSettings>();
    DirtbikeEnduranceSettings::Ptr endurance_ = std::make_shared<const DirtbikeEnduranceSettings>();
    FourByFourTiltSettings::Ptr fourByFourTilt_ = std::make_shared<const FourByFourTiltSettings>();
    SnowSlopeAngleSettings::Ptr snowSlopeAngle_ = std::make_shared<const SnowSlopeAngleSettings>();
    MapOverlaySettings::Ptr mapSettings_ = std::make_shared<const MapOverlaySettings>();
};

}  // namespace orvelle
