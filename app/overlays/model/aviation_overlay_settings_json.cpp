/*
 * Turns AviationOverlaySettings into one JSON object and rebuilds it from such an object. On
 * writing, plain values go in directly, enums as names taken from a table, and nested settings as
 * sub-objects made by their own toJson. On reading, the member under each key is converted,
 * gathered into one change set and applied by copyWith to a default-constructed object. The key
 * strings and enum tables are spelled out in both toJson and fromJson, so the two must change
 * together or a setting is lost between saving and loading.
 */
#include "overlays/model/aviation_overlay_settings.h"

#include "core/json_read.h"
#include "overlays/model/overlay_settings_json.h"

namespace orvelle {

namespace {

// A nested settings object read only when the key holds a JSON object; anything else keeps the default.
template <typename Settings>
std::optional<Settings> nestedValue(const Json& value) {
    // An empty JSON object still counts as an object and goes to Settings::fromJson; a value of
    // another kind, such as null, a number or an array, ends in nullopt.
    if (const Json* object = asJsonMap(value)) {
        return Settings::fromJson(*object);
    }
    return std::nullopt;
}

// The same rule for settings held through a shared pointer. Their fromJson already returns a Ptr,
// so a null pointer takes the place of the empty optional as the sign that no object was found.
template <typename Settings>
typename Settings::Ptr nestedPointer(const Json& value) {
    if (const Json* object = asJsonMap(value)) {
        return Settings::fromJson(*object);
    }
    return nullptr;
}

}  // namespace

// Writes the complete state, including members still at their defaults, so a reader never has to
// know which settings were changed. The six nested settings reached through pointers near the end
// are dereferenced without a check, so they must be non-null when this runs.
Json AviationOverlaySettings::toJson() const {
    Json object = Json::object();
    object["airspeedBands"] = airspeedBands_.toJson();
    // Enums are stored by name, not by number, so reordering the enumerators does not change the
    // meaning of saved settings, while renaming a table entry does. fromJson must look the name up
    // in the same table.
    object["airspeedUnit"] = enumName(airspeedUnit_, kAviationAirspeedUnitNames);
    object["showAirspeedDigitalReadout"] = showAirspeedDigitalReadout_;
    object["showDirtbikeCompassDigitalReadout"] = showDirtbikeCompassDigitalReadout_;
    object["dirtbikeCompassBackgroundOpacity"] = dirtbikeCompassBackgroundOpacity_;
    // Both colours, this one and hudColor, are written as stored but read back through
    // colorFromJson, so the stored form has to stay one that colorFromJson accepts.
    object["dirtbikeAltitudeFillColor"] = dirtbikeAltitudeFillColor_;
    object["dirtbikeAltitudeFillOpacity"] = dirtbikeAltitudeFillOpacity_;
    object["dirtbikeAltitudeFillMode"] = enumName(dirtbikeAltitudeFillMode_, kDirtbikeAltitudeFillModeNames);
    object["dirtbikeAltitudeUnit"] = enumName(dirtbikeAltitudeUnit_, kDirtbikeAltitudeUnitNames);
    object["dirtbikeAltitudeSpeedUnit"] = enumName(dirtbikeAltitudeSpeedUnit_, kSpeedometerUnitNames);
    object["dirtbikeAltitudeShowAltitudeReadout"] = dirtbikeAltitudeShowAltitudeReadout_;
    object["dirtbikeAltitudeShowSpeedReadout"] = dirtbikeAltitudeShowSpeedReadout_;
    // The rail shares its speed and altitude name tables with the dirtbikeAltitude settings, so
    // editing either table changes the saved form of both groups.
    object["snowDescentRailSpeedUnit"] = enumName(snowDescentRailSpeedUnit_, kSpeedometerUnitNames);
    object["snowDescentRailAltitudeUnit"] = enumName(snowDescentRailAltitudeUnit_, kDirtbikeAltitudeUnitNames);
    object["snowDescentRailShowSpeedReadout"] = snowDescentRailShowSpeedReadout_;
    object["snowDescentRailShowAltitudeReadout"] = snowDescentRailShowAltitudeReadout_;
    object["snowDescentRailVisualIntensity"] = snowDescentRailVisualIntensity_;
    object["snowDescentRailReadoutsSide"] = enumName(snowDescentRailReadoutsSide_, kGaugeMarkingsSideNames);
    object["snowDescentRailShowTopSpeedBurst"] = snowDescentRailShowTopSpeedBurst_;
    object["snowDescentRailShowVertDropCounter"] = snowDescentRailShowVertDropCounter_;
    object["snowDescentRailShowSnowSprayTail"] = snowDescentRailShowSnowSprayTail_;
    object["snowDescentRailShowTerrainEnergyGlow"] = snowDescentRailShowTerrainEnergyGlow_;
    object["snowDescentRailShowDifficultyZones"] = snowDescentRailShowDifficultyZones_;
    object["snowDescentRailShowLiftLineGates"] = snowDescentRailShowLiftLineGates_;
    object["snowDescentRateUnit"] = enumName(snowDescentRateUnit_, kSnowVerticalSpeedUnitNames);
    object["snowDescentRateReadoutsSide"] = enumName(snowDescentRateReadoutsSide_, kGaugeMarkingsSideNames);
    object["gaugeBackgroundOpacity"] = gaugeBackgroundOpacity_;
    // Written and read as a plain number with no unit conversion here, so the value under this key
    // is the member's own value.
    object["altimeterZeroReferenceFt"] = altimeterZeroReferenceFt_;
    // The mount and the calibration are held by value, so fromJson reads them through nestedValue;
    // the members written with an arrow below go through pointers instead.
    object["attitudeMount"] = attitudeMount_.toJson();
    object["attitudeCalibration"] = attitudeCalibration_.toJson();
    object["hudColor"] = hudColor_;
    object["hudGlowEnabled"] = hudGlowEnabled_;
    object["hudGlowStrength"] = hudGlowStrength_;
    object["hudSpeedUnit"] = enumName(hudSpeedUnit_, kHudSpeedUnitNames);
    object["hudAltitudeUnit"] = enumName(hudAltitudeUnit_, kHudAltitudeUnitNames);
    object["hudShowCardinals"] = hudShowCardinals_;
    object["hudShowDigitalHeading"] = hudShowDigitalHeading_;
    object["hudShowTrendMarkers"] = hudShowTrendMarkers_;
    object["speedometer"] = speedometer_->toJson();
    object["tripGauge"] = tripGauge_->toJson();
    object["endurance"] = endurance_->toJson();
    object["fourByFourTilt"] = fourByFourTilt_->toJson();
    object["snowSlopeAngle"] = snowSlopeAngle_->toJson();
    // Unlike the five pointer members above, this one is not read back through nestedPointer:
    // fromJson hands MapOverlaySettings::fromJson the raw member, whatever its kind.
    object["mapSettings"] = mapSettings_->toJson();
    return object;
}

// Builds settings from a JSON object by describing them as changes to the defaults. A reader that
// finds no usable value yields an empty optional or a null pointer, which leaves the choice to
// copyWith. Going through copyWith also means that loaded values take the same path as edited
// ones, so a rule added there covers both.
AviationOverlaySettings::Ptr AviationOverlaySettings::fromJson(const Json& object) {
    // Serves both as the base that copyWith starts from and as the source of the enum fallbacks,
    // so a default changed in the class takes effect here without a second edit.
    const AviationOverlaySettings defaults;
    // The reference return type is spelled out because a lambda with a deduced return type would
    // return a copy, which for a nested member means copying its whole subtree.
    const auto member = [&object](std::string_view key) -> const Json& { return jsonMember(object, key); };
    // Designated initialisers must follow the declaration order of the change set's members, so a
    // new setting has to be inserted at the matching place or the code does not compile. Enum
    // entries pass their default explicitly, since enumFromName takes a fallback, while the bool
    // and double readers express a missing value as an empty optional.
    return defaults.copyWith({
        .airspeedBands = nestedValue<AirspeedBands>(member("airspeedBands")),
        .airspeedUnit = enumFromName(member("airspeedUnit"), kAviationAirspeedUnitNames, defaults.airspeedUnit_),
        .showAirspeedDigitalReadout = asBoolOrNull(member("showAirspeedDigitalReadout")),
        .showDirtbikeCompassDigitalReadout = asBoolOrNull(member("showDirtbikeCompassDigitalReadout")),
        .dirtbikeCompassBackgroundOpacity = asDoubleOrNull(member("dirtbikeCompassBackgroundOpacity")),
        .dirtbikeAltitudeFillColor = colorFromJson(member("dirtbikeAltitudeFillColor")),
        .dirtbikeAltitudeFillOpacity = asDoubleOrNull(member("dirtbikeAltitudeFillOpacity")),
        .dirtbikeAltitudeFillMode = enumFromName(member("dirtbikeAltitudeFillMode"), kDirtbikeAltitudeFillModeNames,
                                                 defaults.dirtbikeAltitudeFillMode_),
        .dirtbikeAltitudeUnit =
            enumFromName(member("dirtbikeAltitudeUnit"), kDirtbikeAltitudeUnitNames, defaults.dirtbikeAltitudeUnit_),
        .dirtbikeAltitudeSpeedUnit = enumFromName(member("dirtbikeAltitudeSpeedUnit"), kSpeedometerUnitNames,
                                                  defaults.dirtbikeAltitudeSpeedUnit_),
        .dirtbikeAltitudeShowAltitudeReadout = asBoolOrNull(member("dirtbikeAltitudeShowAltitudeReadout")),
        .dirtbikeAltitudeShowSpeedReadout = asBoolOrNull(member("dirtbikeAltitudeShowSpeedReadout")),
        .snowDescentRailSpeedUnit =
            enumFromName(member("snowDescentRailSpeedUnit"), kSpeedometerUnitNames, defaults.snowDescentRailSpeedUnit_),
        .snowDescentRailAltitudeUnit = enumFromName(member("snowDescentRailAltitudeUnit"), kDirtbikeAltitudeUnitNames,
                                                    defaults.snowDescentRailAltitudeUnit_),
        .snowDescentRailShowSpeedReadout = asBoolOrNull(member("snowDescentRailShowSpeedReadout")),
        .snowDescentRailShowAltitudeReadout = asBoolOrNull(member("snowDescentRailShowAltitudeReadout")),
        .snowDescentRailVisualIntensity = asDoubleOrNull(member("snowDescentRailVisualIntensity")),
        .snowDescentRailReadoutsSide = enumFromName(member("snowDescentRailReadoutsSide"), kGaugeMarkingsSideNames,
                                                    defaults.snowDescentRailReadoutsSide_),
        .snowDescentRailShowTopSpeedBurst = asBoolOrNull(member("snowDescentRailShowTopSpeedBurst")),
        .snowDescentRailShowVertDropCounter = asBoolOrNull(member("snowDescentRailShowVertDropCounter")),
        .snowDescentRailShowSnowSprayTail = asBoolOrNull(member("snowDescentRailShowSnowSprayTail")),
        .snowDescentRailShowTerrainEnergyGlow = asBoolOrNull(member("snowDescentRailShowTerrainEnergyGlow")),
        .snowDescentRailShowDifficultyZones = asBoolOrNull(member("snowDescentRailShowDifficultyZones")),
        .snowDescentRailShowLiftLineGates = asBoolOrNull(member("snowDescentRailShowLiftLineGates")),
        .snowDescentRateUnit =
            enumFromName(member("snowDescentRateUnit"), kSnowVerticalSpeedUnitNames, defaults.snowDescentRateUnit_),
        .snowDescentRateReadoutsSide = enumFromName(member("snowDescentRateReadoutsSide"), kGaugeMarkingsSideNames,
                                                    defaults.snowDescentRateReadoutsSide_),
        .gaugeBackgroundOpacity = asDoubleOrNull(member("gaugeBackgroundOpacity")),
        .altimeterZeroReferenceFt = asDoubleOrNull(member("altimeterZeroReferenceFt")),
        .attitudeMount = nestedValue<AttitudeMount>(member("attitudeMount")),
        .attitudeCalibration = nestedValue<AttitudeCalibration>(member("attitudeCalibration")),
        .hudColor = colorFromJson(member("hudColor")),
        .hudGlowEnabled = asBoolOrNull(member("hudGlowEnabled")),
        .hudGlowStrength = asDoubleOrNull(member("hudGlowStrength")),
        .hudSpeedUnit = enumFromName(member("hudSpeedUnit"), kHudSpeedUnitNames, defaults.hudSpeedUnit_),
        .hudAltitudeUnit = enumFromName(member("hudAltitudeUnit"), kHudAltitudeUnitNames, defaults.hudAltitudeUnit_),
        .hudShowCardinals = asBoolOrNull(member("hudShowCardinals")),
        .hudShowDigitalHeading = asBoolOrNull(member("hudShowDigitalHeading")),
        .hudShowTrendMarkers = asBoolOrNull(member("hudShowTrendMarkers")),
        .speedometer = nestedPointer<DirtbikeSpeedometerSettings>(member("speedometer")),
        .tripGauge = nestedPointer<DirtbikeTripGaugeSettings>(member("tripGauge")),
        .endurance = nestedPointer<DirtbikeEnduranceSettings>(member("endurance")),
        .fourByFourTilt = nestedPointer<FourByFourTiltSettings>(member("fourByFourTilt")),
        .snowSlopeAngle = nestedPointer<SnowSlopeAngleSettings>(member("snowSlopeAngle")),
        .mapSettings = MapOverlaySettings::fromJson(member("mapSettings")),
    });
}

}  // namespace orvelle
