/*
 * Pairs enumerations with arrays of their spellings, and for the map ones also with display
 * labels. No enumerator has an explicit value, so each enumeration counts from 0 and a value
 * doubles as the index into its arrays. The settings classes turn a value into its name when
 * writing JSON and look the name up again when reading. An enumeration and its arrays therefore
 * have to be edited together and in the same order.
 */
#pragma once

#include <array>
#include <string_view>

// Enumerations of the gauge, HUD and map overlay settings. Each has its names in declaration
// order beside it; the name is also the JSON spelling. Names are stored in projects, so values
// are only ever appended.

namespace orvelle {

// For example, kph has the value 2 and entry 2 of the names is "kph". If only one of the two lists
// were reordered, a stored name would read back as a different unit.
enum class AviationAirspeedUnit { knots, mph, kph };
inline constexpr std::array<std::string_view, 3> kAviationAirspeedUnitNames{"knots", "mph", "kph"};

// Has the same values as AviationAirspeedUnit but is a distinct scoped type, so one cannot be
// passed for the other without a cast.
enum class HudSpeedUnit { knots, mph, kph };
inline constexpr std::array<std::string_view, 3> kHudSpeedUnitNames{"knots", "mph", "kph"};

enum class HudAltitudeUnit { feet, meters };
inline constexpr std::array<std::string_view, 2> kHudAltitudeUnitNames{"feet", "meters"};

enum class DirtbikeAltitudeFillMode { speedGradient, solid };
inline constexpr std::array<std::string_view, 2> kDirtbikeAltitudeFillModeNames{"speedGradient", "solid"};

enum class DirtbikeAltitudeUnit { feet, meters };
inline constexpr std::array<std::string_view, 2> kDirtbikeAltitudeUnitNames{"feet", "meters"};

// SnowSlopeAngleSettings uses this type for its speed readout too, so a unit added here also
// becomes readable from that overlay's JSON.
enum class SpeedometerUnit { mph, kph };
inline constexpr std::array<std::string_view, 2> kSpeedometerUnitNames{"mph", "kph"};

enum class SnowVerticalSpeedUnit { feetPerSecond, metersPerSecond };
inline constexpr std::array<std::string_view, 2> kSnowVerticalSpeedUnitNames{"feetPerSecond", "metersPerSecond"};

enum class GaugeMarkingsSide { left, right };
inline constexpr std::array<std::string_view, 2> kGaugeMarkingsSideNames{"left", "right"};

// The settings default to slopeLine, which is value 4, not to the first enumerator. A
// zero-initialized skin would be alpineDial instead.
enum class SnowSlopeAngleSkin { alpineDial, steepnessHud, powderGauge, avalancheRadar, slopeLine };
inline constexpr std::array<std::string_view, 5> kSnowSlopeAngleSkinNames{"alpineDial", "steepnessHud", "powderGauge",
                                                                          "avalancheRadar", "slopeLine"};

enum class SlopeLineSport { snowboard, ski };
inline constexpr std::array<std::string_view, 2> kSlopeLineSportNames{"snowboard", "ski"};

enum class FourByFourGaugeStyle { classic, retro, neon };
inline constexpr std::array<std::string_view, 3> kFourByFourGaugeStyleNames{"classic", "retro", "neon"};

enum class DirtbikeEnduranceColorTheme { classicLcd, nightRed, amberGlow, iceBlue };
inline constexpr std::array<std::string_view, 4> kDirtbikeEnduranceColorThemeNames{"classicLcd", "nightRed",
                                                                                   "amberGlow", "iceBlue"};

enum class DirtbikeTripStyle { classicRoller, digitalPanel, rallyStrip };
inline constexpr std::array<std::string_view, 3> kDirtbikeTripStyleNames{"classicRoller", "digitalPanel", "rallyStrip"};

// Shares no name with DirtbikeTripStyle, so a name belonging to one never matches in the other's
// list.
enum class DirtbikeTripRollerStyle { photorealMoto, retroAmber, modernMono };
inline constexpr std::array<std::string_view, 3> kDirtbikeTripRollerStyleNames{"photorealMoto", "retroAmber",
                                                                               "modernMono"};

enum class DirtbikeSpeedStyle { classicDial, digitalHud, rallyMinimal };
inline constexpr std::array<std::string_view, 3> kDirtbikeSpeedStyleNames{"classicDial", "digitalHud", "rallyMinimal"};

// The values run clockwise in quarter turns, starting from forward.
enum class AttitudeCameraFacing { forward, right, backward, left };
inline constexpr std::array<std::string_view, 4> kAttitudeCameraFacingNames{"forward", "right", "backward", "left"};

// The map enumerations carry an id (their JSON and tile-request spelling, equal to the name) and
// a label shown in the map settings card.

enum class MapStyleId { streets, satellite, hybrid, outdoor, topo, winter, basic, dark, ocean };
inline constexpr std::array<std::string_view, 9> kMapStyleIdNames{"streets", "satellite", "hybrid", "outdoor", "topo",
                                                                  "winter",  "basic",     "dark",   "ocean"};
// Labels run parallel to the names by index: entry 2 is "hybrid" in one and "Satellite + Labels"
// in the other. Labels can differ from names in more than capitals, so they cannot stand in for
// the stored spelling.
inline constexpr std::array<std::string_view, 9> kMapStyleIdLabels{
    "Streets", "Satellite", "Satellite + Labels", "Outdoor", "Topo", "Winter", "Basic", "Dark", "Ocean"};

// effectiveOverlayDataRange tests for overview alone, so a mode appended here would draw from the
// full recording, as follow does, until that test is extended.
enum class MapViewMode { overview, follow };
inline constexpr std::array<std::string_view, 2> kMapViewModeNames{"overview", "follow"};
inline constexpr std::array<std::string_view, 2> kMapViewModeLabels{"Overview", "Follow"};

enum class MapOverlayShape { rectangle, rounded, circle };
inline constexpr std::array<std::string_view, 3> kMapOverlayShapeNames{"rectangle", "rounded", "circle"};
// The label of rectangle is "Square"; the stored name stays "rectangle".
inline constexpr std::array<std::string_view, 3> kMapOverlayShapeLabels{"Square", "Rounded", "Circle"};

enum class MapTrailColorMode { speed, solid };
inline constexpr std::array<std::string_view, 2> kMapTrailColorModeNames{"speed", "solid"};
inline constexpr std::array<std::string_view, 2> kMapTrailColorModeLabels{"By speed", "Solid color"};

}  // namespace orvelle
