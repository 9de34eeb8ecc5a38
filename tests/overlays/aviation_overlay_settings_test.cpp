/*
 * Checks that aviation overlay settings keep their values, limits and fallbacks when they are
 * copied, written to JSON and read back. Test objects start from defaults and pass through
 * copyWith, which takes a set of changes and returns a new object, leaving its source as it was.
 * One fully populated object and its JSON text serve the round-trip and copy tests, while the
 * later tests walk tables of input and expected result. Because the reader tables build their
 * expected objects with copyWith too, they rely on the limits that the copy tests pin down with
 * literal numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_write.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/reset_points.h"

using namespace orvelle;

namespace {

// Expected values built here pass through the same limits as any other copy, so asking for an
// opacity of 1.7 yields an object holding 1.0. A table row may therefore state an unlimited input
// and still describe the limited result.
AviationOverlaySettings::Ptr defaultsWith(const AviationOverlaySettings::Changes& changes) {
    // The unnamed default object is gone once this statement ends, so the returned pointer must
    // refer to a separate object and not to anything inside the temporary.
    return AviationOverlaySettings().copyWith(changes);
}

// Every member away from its default, so a reader or writer that drops one shows up.
AviationOverlaySettings::Ptr fullyPopulated() {
    // Designated initialisers must follow the declaration order of the Changes members, so a new
    // member has to be slotted in at its declared position. The values stay inside the copyWith
    // limits, otherwise the object would differ from the JSON text below: the reset points 1500.5
    // and 9000, for instance, are sorted and far enough apart for both to be kept. Members left
    // out of the nested objects, such as rollOffset in the tilt calibration, appear in that text
    // with their defaults.
    return defaultsWith({
        .airspeedBands = AirspeedBands().copyWith({.min = 30,
                                                   .max = 180,
                                                   .whiteStart = 35,
                                                   .whiteEnd = 80,
                                                   .greenStart = 50,
                                                   .greenEnd = 140,
                                                   .yellowStart = 140,
                                                   .yellowEnd = 170,
                                                   .redStart = 170}),
        .airspeedUnit = AviationAirspeedUnit::kph,
        .showAirspeedDigitalReadout = false,
        .showDirtbikeCompassDigitalReadout = false,
        .dirtbikeCompassBackgroundOpacity = 0.5,
        .dirtbikeAltitudeFillColor = 0x80102030u,
        .dirtbikeAltitudeFillOpacity = 0.6,
        .dirtbikeAltitudeFillMode = DirtbikeAltitudeFillMode::solid,
        .dirtbikeAltitudeUnit = DirtbikeAltitudeUnit::meters,
        .dirtbikeAltitudeSpeedUnit = SpeedometerUnit::kph,
        .dirtbikeAltitudeShowAltitudeReadout = false,
        .dirtbikeAltitudeShowSpeedReadout = false,
        .snowDescentRailSpeedUnit = SpeedometerUnit::kph,
        .snowDescentRailAltitudeUnit = DirtbikeAltitudeUnit::meters,
        .snowDescentRailShowSpeedReadout = false,
        .snowDescentRailShowAltitudeReadout = false,
        .snowDescentRailVisualIntensity = 0.25,
        .snowDescentRailReadoutsSide = GaugeMarkingsSide::left,
        .snowDescentRailShowTopSpeedBurst = false,
        .snowDescentRailShowVertDropCounter = false,
        .snowDescentRailShowSnowSprayTail = false,
        .snowDescentRailShowTerrainEnergyGlow = false,
        .snowDescentRailShowDifficultyZones = false,
        .snowDescentRailShowLiftLineGates = false,
        .snowDescentRateUnit = SnowVerticalSpeedUnit::metersPerSecond,
        .snowDescentRateReadoutsSide = GaugeMarkingsSide::left,
        .gaugeBackgroundOpacity = 0.75,
        .altimeterZeroReferenceFt = -120.5,
        .attitudeMount = AttitudeMount().copyWith({.facing = AttitudeCameraFacing::left, .upsideDown = true}),
        .attitudeCalibration = AttitudeCalibration().copyWith({.pitchOffset = 2.5, .rollOffset = -1.25}),
        .hudColor = 0xFF00FF00u,
        .hudGlowEnabled = false,
        .hudGlowStrength = 0.125,
        .hudSpeedUnit = HudSpeedUnit::mph,
        .hudAltitudeUnit = HudAltitudeUnit::meters,
        .hudShowCardinals = false,
        .hudShowDigitalHeading = false,
        .hudShowTrendMarkers = false,
        .speedometer = DirtbikeSpeedometerSettings().copyWith({.unit = SpeedometerUnit::kph,
                                                               .style = DirtbikeSpeedStyle::rallyMinimal,
                                                               .maxSpeed = 140,
                                                               .maxSpeedIsAuto = false,
                                                               .showClassicDigitalReadout = false,
                                                               .gaugeOpacity = 0.5}),
        .tripGauge = DirtbikeTripGaugeSettings().copyWith({.unit = SpeedometerUnit::kph,
                                                           .style = DirtbikeTripStyle::rallyStrip,
                                                           .rollerStyle = DirtbikeTripRollerStyle::modernMono,
                                                           .tripResetPointsMs = std::vector<double>{1500.5, 9000},
                                                           .gaugeOpacity = 0.25}),
        .endurance = DirtbikeEnduranceSettings().copyWith({.showSpd = false,
                                                           .showAvg = false,
                                                           .showMax = false,
                                                           .showDst1 = false,
                                                           .showRt = false,
                                                           .showOdo = false,
                                                           .showClock = false,
                                                           .showOuterShell = false,
                                                           .surfaceOpacity = 0.5,
                                                           .colorTheme = DirtbikeEnduranceColorTheme::iceBlue,
                                                           .odoResetPointsMs = std::vector<double>{100},
                                                           .rtResetPointsMs = std::vector<double>{200, 300},
                                                           .clockStartTimeOfDaySecondsOverride = 3600}),
        .fourByFourTilt = FourByFourTiltSettings().copyWith(
            {.mount = AttitudeMount().copyWith({.facing = AttitudeCameraFacing::backward}),
             .calibration = AttitudeCalibration().copyWith({.pitchOffset = -3}),
             .pitchDialRangeDeg = 60,
             .rollDialRangeDeg = 20,
             .showNumericReadout = false,
             .showHorizon = false,
             .smoothingAlpha = 0.5,
             .pitchMarkingsSide = GaugeMarkingsSide::right,
             .rollMarkingsSide = GaugeMarkingsSide::left,
             .style = FourByFourGaugeStyle::neon}),
        .snowSlopeAngle = SnowSlopeAngleSettings().copyWith({.skin = SnowSlopeAngleSkin::avalancheRadar,
                                                             .sport = SlopeLineSport::ski,
                                                             .showSpeedReadout = true,
                                                             .speedUnit = SpeedometerUnit::kph,
                                                             .sprayIntensity = 0.25}),
        .mapSettings = MapOverlaySettings().copyWith({.style = MapStyleId::hybrid,
                                                      .mode = MapViewMode::follow,
                                                      .followZoom = 17,
                                                      .shape = MapOverlayShape::circle,
                                                      .layerOpacity = 0.5,
                                                      .showTrail = false,
                                                      .trailColorMode = MapTrailColorMode::solid,
                                                      .trailColor = 0xFFFF0000u,
                                                      .markerHeadingRotate = false,
                                                      .showNorthArrow = true}),
    });
}

// The exact document of fullyPopulated(): keys in declaration order, colours as unsigned
// integers, doubles as numbers, the clock override written as an integer.
constexpr const char* kFullyPopulatedJson = R"({
  "airspeedBands": {"min": 30.0, "max": 180.0, "whiteStart": 35.0, "whiteEnd": 80.0, "greenStart": 50.0,
                    "greenEnd": 140.0, "yellowStart": 140.0, "yellowEnd": 170.0, "redStart": 170.0},
  "airspeedUnit": "kph",
  "showAirspeedDigitalReadout": false,
  "showDirtbikeCompassDigitalReadout": false,
  "dirtbikeCompassBackgroundOpacity": 0.5,
  "dirtbikeAltitudeFillColor": 2148540464,
  "dirtbikeAltitudeFillOpacity": 0.6,
  "dirtbikeAltitudeFillMode": "solid",
  "dirtbikeAltitudeUnit": "meters",
  "dirtbikeAltitudeSpeedUnit": "kph",
  "dirtbikeAltitudeShowAltitudeReadout": false,
  "dirtbikeAltitudeShowSpeedReadout": false,
  "snowDescentRailSpeedUnit": "kph",
  "snowDescentRailAltitudeUnit": "meters",
  "snowDescentRailShowSpeedReadout": false,
  "snowDescentRailShowAltitudeReadout": false,
  "snowDescentRailVisualIntensity": 0.25,
  "snowDescentRailReadoutsSide": "left",
  "snowDescentRailShowTopSpeedBurst": false,
  "snowDescentRailShowVertDropCounter": false,
  "snowDescentRailShowSnowSprayTail": false,
  "snowDescentRailShowTerrainEnergyGlow": false,
  "snowDescentRailShowDifficultyZones": false,
  "snowDescentRailShowLiftLineGates": false,
  "snowDescentRateUnit": "metersPerSecond",
  "snowDescentRateReadoutsSide": "left",
  "gaugeBackgroundOpacity": 0.75,
  "altimeterZeroReferenceFt": -120.5,
  "attitudeMount": {"facing": "left", "upsideDown": true},
  "attitudeCalibration": {"pitchOffset": 2.5, "rollOffset": -1.25},
  "hudColor": 4278255360,
  "hudGlowEnabled": false,
  "hudGlowStrength": 0.125,
  "hudSpeedUnit": "mph",
  "hudAltitudeUnit": "meters",
  "hudShowCardinals": false,
  "hudShowDigitalHeading": false,
  "hudShowTrendMarkers": false,
  "speedometer": {"unit": "kph", "style": "rallyMinimal", "maxSpeed": 140.0, "maxSpeedIsAuto": false,
                  "showClassicDigitalReadout": false, "gaugeOpacity": 0.5},
  "tripGauge": {"unit": "kph", "style": "rallyStrip", "rollerStyle": "modernMono",
                "tripResetPointsMs": [1500.5, 9000.0], "gaugeOpacity": 0.25},
  "endurance": {"showSpd": false, "showAvg": false, "showMax": false, "showDst1": false, "showRt": false,
                "showOdo": false, "showClock": false, "showOuterShell": false, "surfaceOpacity": 0.5,
                "colorTheme": "iceBlue", "odoResetPointsMs": [100.0], "rtResetPointsMs": [200.0, 300.0],
                "clockStartTimeOfDaySecondsOverride": 3600},
  "fourByFourTilt": {"mount": {"facing": "backward", "upsideDown": false},
                     "calibration": {"pitchOffset": -3.0, "rollOffset": 0.0},
                     "pitchDialRangeDeg": 60.0, "rollDialRangeDeg": 20.0, "showNumericReadout": false,
                     "showHorizon": false, "smoothingAlpha": 0.5, "pitchMarkingsSide": "right",
                     "rollMarkingsSide": "left", "style": "neon"},
  "snowSlopeAngle": {"skin": "avalancheRadar", "sport": "ski", "showSpeedReadout": true, "speedUnit": "kph",
                     "sprayIntensity": 0.25},
  "mapSettings": {"style": "hybrid", "mode": "follow", "followZoom": 17, "shape": "circle", "layerOpacity": 0.5,
                  "showTrail": false, "trailColorMode": "solid", "trailColor": 4294901760,
                  "markerHeadingRotate": false, "showNorthArrow": true}
})";

}  // namespace

// Covers writing and reading separately, so a key that writer and reader both misspell the same
// way still fails against the fixed text. A new setting needs a value in fullyPopulated() and a
// matching entry in the JSON literal.
TEST(AviationOverlaySettings, FullyPopulatedRoundTripKeepsKeyOrderAndValues) {
    const auto settings = fullyPopulated();
    const Json written = settings->toJson();
    // The literal is parsed and dumped again before comparison, so its line breaks and column
    // alignment have no effect on the result.
    EXPECT_EQ(dumpJson(written, 2), dumpJson(Json::parse(kFullyPopulatedJson), 2));
    // Both sides are dereferenced to compare contents, because fromJson returns a different object
    // and the pointers themselves would not match.
    EXPECT_EQ(*AviationOverlaySettings::fromJson(written), *settings);
    // The second read goes through text, which would expose a value that survives in the Json
    // object but is changed by printing and parsing, such as a double that loses digits.
    EXPECT_EQ(*AviationOverlaySettings::fromJson(Json::parse(dumpJson(written))), *settings);
}

// Pins the written form of the defaults and shows that absent input produces those same defaults.
// Changing a default colour or adding a key means updating the numbers here.
TEST(AviationOverlaySettings, DefaultsWriteEveryKeyAndReadBackEqual) {
    const AviationOverlaySettings defaults;
    const Json written = defaults.toJson();
    // Counts top-level keys, so a nested object such as mapSettings counts once however many
    // members it has. The full JSON literal above has the same 44.
    EXPECT_EQ(written.size(), 44u);
    // Colours are written as unsigned decimal numbers: this one is 0xFF22D3EE, the HUD colour is
    // 0xFF62FF8A and the trail colour is 0xFF38BDF8. Each is above the signed 32-bit maximum, so a
    // signed conversion would turn them negative.
    EXPECT_EQ(written["dirtbikeAltitudeFillColor"], 4280472558u);
    EXPECT_EQ(written["hudColor"], 4284678026u);
    EXPECT_EQ(written["mapSettings"]["trailColor"], 4281908728u);
    // An unset clock override is written as an explicit null instead of being left out, and the
    // reader must turn that null back into an unset value for the comparison below to hold.
    EXPECT_TRUE(written["endurance"]["clockStartTimeOfDaySecondsOverride"].is_null());
    EXPECT_EQ(*AviationOverlaySettings::fromJson(written), defaults);
    // An empty object has no keys to read, and an array is not an object at all. Both give the
    // defaults, so a wrong root type is treated like missing data and not as an error.
    EXPECT_EQ(*AviationOverlaySettings::fromJson(Json::object()), defaults);
    EXPECT_EQ(*AviationOverlaySettings::fromJson(Json::array()), defaults);
}

// Separates three promises of copyWith: an empty change set gives an equal but distinct object,
// limited members are pulled into range, and nested objects that were not named in the change are
// shared with the source.
TEST(AviationOverlaySettings, CopyWithClampsOnlyTheLimitedMembersAndKeepsUntouchedNestedObjects) {
    const auto populated = fullyPopulated();
    const auto same = populated->copyWith({});
    // Compares addresses, while the next check compares contents. Returning the same object for an
    // empty change would fail here.
    EXPECT_NE(same.get(), populated.get());
    EXPECT_EQ(*same, *populated);

    // The opacity range is 0 to 1 inclusive: 1.7 comes down to 1.0 and -0.2 goes up to 0.0.
    EXPECT_EQ(defaultsWith({.gaugeBackgroundOpacity = 1.7})->gaugeBackgroundOpacity(), 1.0);
    EXPECT_EQ(defaultsWith({.gaugeBackgroundOpacity = -0.2})->gaugeBackgroundOpacity(), 0.0);
    // NaN needs its own handling because ordered comparisons with it are false, so a plain check
    // for below 0 or above 1 would let it through. The expected result is the upper limit, 1.0.
    EXPECT_EQ(defaultsWith({.gaugeBackgroundOpacity = std::nan("")})->gaugeBackgroundOpacity(), 1.0);
    EXPECT_EQ(defaultsWith({.dirtbikeCompassBackgroundOpacity = 2})->dirtbikeCompassBackgroundOpacity(), 1.0);
    EXPECT_EQ(defaultsWith({.dirtbikeAltitudeFillOpacity = -1})->dirtbikeAltitudeFillOpacity(), 0.0);
    EXPECT_EQ(defaultsWith({.snowDescentRailVisualIntensity = 9})->snowDescentRailVisualIntensity(), 1.0);
    EXPECT_EQ(defaultsWith({.hudGlowStrength = -3})->hudGlowStrength(), 0.0);
    // The altimeter reference has no lower limit at zero, so a negative number of feet must come
    // back unchanged.
    EXPECT_EQ(defaultsWith({.altimeterZeroReferenceFt = -500})->altimeterZeroReferenceFt(), -500.0);

    // Painters compare nested settings by identity: a change elsewhere must not replace them.
    const auto recoloured = populated->copyWith({.hudColor = 0xFF123456u});
    // These accessors are compared without dereferencing, so a nested object rebuilt with equal
    // values would still fail. copyWith has to pass the existing pointer on when a nested member
    // is not in the change.
    EXPECT_EQ(recoloured->speedometer(), populated->speedometer());
    EXPECT_EQ(recoloured->mapSettings(), populated->mapSettings());
    EXPECT_EQ(recoloured->endurance(), populated->endurance());
    // Dereferencing compares values here, proving that the new colour took effect while the nested
    // objects stayed shared.
    EXPECT_NE(*recoloured, *populated);
}

// The nested types enforce their own limits, so these checks call their copyWith directly instead
// of going through the outer settings. The map settings at the end are the exception and accept
// values outside the range.
TEST(AviationOverlaySettings, NestedCopyOperationsApplyTheirLimits) {
    const DirtbikeSpeedometerSettings speedometer;
    // Top speed is held between 20 and 500, so 5 becomes 20 and 900 becomes 500.
    EXPECT_EQ(speedometer.copyWith({.maxSpeed = 5})->maxSpeed(), 20.0);
    EXPECT_EQ(speedometer.copyWith({.maxSpeed = 900})->maxSpeed(), 500.0);
    EXPECT_EQ(speedometer.copyWith({.gaugeOpacity = 1.5})->gaugeOpacity(), 1.0);

    const FourByFourTiltSettings tilt;
    // The pitch range is limited to 10 to 90 degrees: 120 becomes 90 and 4 becomes 10.
    EXPECT_EQ(tilt.copyWith({.pitchDialRangeDeg = 120})->pitchDialRangeDeg(), 90.0);
    EXPECT_EQ(tilt.copyWith({.pitchDialRangeDeg = 4})->pitchDialRangeDeg(), 10.0);
    EXPECT_EQ(tilt.copyWith({.rollDialRangeDeg = 95})->rollDialRangeDeg(), 90.0);
    // The lower limit is 0.01 and not 0, so a smoothing factor set through copyWith cannot be
    // exactly zero.
    EXPECT_EQ(tilt.copyWith({.smoothingAlpha = 0})->smoothingAlpha(), 0.01);

    EXPECT_EQ(SnowSlopeAngleSettings().copyWith({.sprayIntensity = 1.2})->sprayIntensity(), 1.0);
    EXPECT_EQ(DirtbikeTripGaugeSettings().copyWith({.gaugeOpacity = -1})->gaugeOpacity(), 0.0);

    const DirtbikeEnduranceSettings endurance;
    // A day has 86400 seconds counted from 0, so the last valid second is 86399. The value 90000
    // stops there instead of wrapping round to 3600 on the next day.
    EXPECT_EQ(endurance.copyWith({.clockStartTimeOfDaySecondsOverride = 90000})->clockStartTimeOfDaySecondsOverride(),
              86399);
    // Zero is a real start time, midnight, and must stay distinct from an unset override, which is
    // nullopt.
    EXPECT_EQ(endurance.copyWith({.clockStartTimeOfDaySecondsOverride = -5})->clockStartTimeOfDaySecondsOverride(), 0);
    const auto withClock = endurance.copyWith({.clockStartTimeOfDaySecondsOverride = 7200});
    // A member missing from the change means keep the current value, so editing an unrelated flag
    // must not drop the clock override.
    EXPECT_EQ(withClock->copyWith({.showSpd = false})->clockStartTimeOfDaySecondsOverride(), 7200);
    // Since a missing override means keep, unsetting it takes a separate flag. When a new value
    // and the flag arrive together the flag wins, so 3600 is ignored and the result is nullopt.
    EXPECT_EQ(
        withClock
            ->copyWith({.clockStartTimeOfDaySecondsOverride = 3600, .clearClockStartTimeOfDaySecondsOverride = true})
            ->clockStartTimeOfDaySecondsOverride(),
        std::nullopt);
    EXPECT_EQ(endurance.copyWith({.surfaceOpacity = 4})->surfaceOpacity(), 1.0);
    // copyWith cleans the reset points as well: 5.5 lies exactly 0.5 after 5, which is too close,
    // so only 5 remains.
    EXPECT_EQ(endurance.copyWith({.odoResetPointsMs = std::vector<double>{5, 5.5}})->odoResetPointsMs(),
              std::vector<double>{5});

    // The map settings are limited only when read.
    const auto map = MapOverlaySettings().copyWith({.followZoom = 30, .layerOpacity = 3});
    // Both values are kept as given here, although the reader turns a zoom of 20.7 into 18. Code
    // that builds map settings through copyWith must therefore supply values already in range.
    EXPECT_EQ(map->followZoom(), 30);
    EXPECT_EQ(map->layerOpacity(), 3.0);
}

// The rule has three steps: negative and non-finite points become 0, the list is sorted, and a
// point is kept only if it lies more than 0.5 after the last one kept.
TEST(AviationOverlaySettings, ResetPointsFollowTheResetPointRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> input;
        std::vector<double> expected;
    };
    // In the first row -20 becomes 0 and sorts to the front, 1000.4 is dropped as 0.4 after 1000,
    // and 1000.6 stays because it is 0.6 after 1000. NaN and infinity turn into a point at 0
    // instead of vanishing. A gap of exactly 0.5 is dropped while 0.6 is kept. In the long row 0.3
    // and 0.9 go, leaving 0, 0.6 and 1.2. An empty list stays empty, with no 0 added.
    const Case cases[] = {
        {{1000, 1000.4, 1000.6, -20, 3000}, {0, 1000, 1000.6, 3000}},
        {{-1, -2}, {0}},
        {{nan, 10}, {0, 10}},
        {{infinity, 3}, {0, 3}},
        {{5, 5.5}, {5}},
        {{5, 5.6}, {5, 5.6}},
        // Compared with the last point kept, not the previous input.
        {{0, 0.3, 0.6, 0.9, 1.2}, {0, 0.6, 1.2}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The vector has no stream operator of its own, so PrintToString turns the input into text
        // that identifies the failing row.
        EXPECT_EQ(normalizedResetPoints(c.input), c.expected) << ::testing::PrintToString(c.input);
    }
}

// Checks that any change leaves a usable dial: min is held to 0 to 450, max to at most 500 and at
// least 10 above min, and the band edges are then pulled between the two.
TEST(AviationOverlaySettings, AirspeedBandsAreNormalised) {
    struct Case {
        AirspeedBands::Changes changes;
        std::array<double, 9> expected;  // min, max, white, green, yellow (start, end), red
    };
    // The first row is the plain defaults. With min at 500, min drops to 450, max rises from 200
    // to 460, and the edges, which lie below 450, all move up to it. With min 120 and max 125, max
    // becomes 130; edges below 120 move up to 120 and those above 130 move down to 130. In the
    // last row whiteEnd 70 lies before whiteStart 90, so the end is raised to 90.
    const Case cases[] = {
        {{}, {40, 200, 48, 85, 60, 145, 145, 185, 185}},
        {{.min = 500}, {450, 460, 450, 450, 450, 450, 450, 450, 450}},
        {{.max = 100}, {40, 100, 48, 85, 60, 100, 100, 100, 100}},
        {{.min = 120, .max = 125}, {120, 130, 120, 120, 120, 130, 130, 130, 130}},
        {{.min = -10, .max = 900}, {0, 500, 48, 85, 60, 145, 145, 185, 185}},
        {{.whiteStart = 90, .whiteEnd = 70}, {40, 200, 90, 90, 60, 145, 145, 185, 185}},
    };
    for (const auto& c : cases) {
        // The bands come back by value here, unlike the speedometer or map settings, whose copies
        // are reached through a pointer.
        const AirspeedBands bands = AirspeedBands().copyWith(c.changes);
        // The order must match the expected array, which lists the start and end of each colour
        // band after min and max. Swapping two accessors would misreport which edge is wrong.
        const std::array<double, 9> actual{bands.min(),         bands.max(),        bands.whiteStart(),
                                           bands.whiteEnd(),    bands.greenStart(), bands.greenEnd(),
                                           bands.yellowStart(), bands.yellowEnd(),  bands.redStart()};
        EXPECT_EQ(actual, c.expected) << dumpJson(bands.toJson());
    }
}

// Each row holds one JSON fragment and the settings it must produce. Whole objects are compared,
// so a bad key has to leave its neighbours alone as well as fall back itself.
TEST(AviationOverlaySettings, ReaderFallsBackPerKey) {
    struct Case {
        const char* json;
        AviationOverlaySettings::Ptr expected;
    };
    // Enum names are case sensitive, and a number is not accepted as a boolean. Colours keep their
    // low 32 bits: 4294967301 is 2^32 + 5 and reads as 5, and 16777215 gets no alpha added.
    // Numbers in nested objects are limited, so maxSpeed 1000 becomes 500 and 86400.9 seconds
    // becomes 86399. In the reset points "x" is skipped, not turned into 0, and then 1000.2 is
    // dropped as too close to 1000. A calibration of 7 falls back while its sibling keys are still
    // read.
    const Case cases[] = {
        {R"({"airspeedUnit": "mph"})", defaultsWith({.airspeedUnit = AviationAirspeedUnit::mph})},
        {R"({"airspeedUnit": "Mph"})", defaultsWith({})},
        {R"({"airspeedUnit": 1})", defaultsWith({})},
        {R"({"gaugeBackgroundOpacity": "0.5"})", defaultsWith({})},
        {R"({"gaugeBackgroundOpacity": 3})", defaultsWith({})},
        {R"({"gaugeBackgroundOpacity": 0})", defaultsWith({.gaugeBackgroundOpacity = 0.0})},
        {R"({"showAirspeedDigitalReadout": 0})", defaultsWith({})},
        {R"({"showAirspeedDigitalReadout": false})", defaultsWith({.showAirspeedDigitalReadout = false})},
        {R"({"hudColor": 4284678026.7})", defaultsWith({})},
        {R"({"hudColor": 16777215})", defaultsWith({.hudColor = 0x00FFFFFFu})},
        {R"({"hudColor": 4294967301})", defaultsWith({.hudColor = 5u})},
        {R"({"hudColor": "red"})", defaultsWith({})},
        {R"({"hudSpeedUnit": "kph", "hudAltitudeUnit": null})", defaultsWith({.hudSpeedUnit = HudSpeedUnit::kph})},
        {R"({"altimeterZeroReferenceFt": -500})", defaultsWith({.altimeterZeroReferenceFt = -500})},
        {R"({"speedometer": [1, 2]})", defaultsWith({})},
        {R"({"speedometer": {"maxSpeed": 1000, "style": "digitalHud"}})",
         defaultsWith({.speedometer = DirtbikeSpeedometerSettings().copyWith(
                           {.style = DirtbikeSpeedStyle::digitalHud, .maxSpeed = 500})})},
        {R"({"tripGauge": {"tripResetPointsMs": [3000, "x", 1000, 1000.2]}})",
         defaultsWith({.tripGauge = DirtbikeTripGaugeSettings().copyWith(
                           {.tripResetPointsMs = std::vector<double>{1000, 3000}})})},
        {R"({"tripGauge": {"tripResetPointsMs": null}})", defaultsWith({})},
        {R"({"endurance": {"clockStartTimeOfDaySecondsOverride": 86400.9}})",
         defaultsWith(
             {.endurance = DirtbikeEnduranceSettings().copyWith({.clockStartTimeOfDaySecondsOverride = 86399})})},
        {R"({"endurance": {"clockStartTimeOfDaySecondsOverride": "noon", "showRt": "no"}})", defaultsWith({})},
        {R"({"endurance": {"rtResetPointsMs": {"a": 1}, "colorTheme": "amberGlow"}})",
         defaultsWith({.endurance = DirtbikeEnduranceSettings().copyWith(
                           {.colorTheme = DirtbikeEnduranceColorTheme::amberGlow})})},
        {R"({"airspeedBands": {"min": 100, "max": 50}})",
         defaultsWith({.airspeedBands = AirspeedBands().copyWith({.min = 100, .max = 50})})},
        {R"({"airspeedBands": "fast"})", defaultsWith({})},
        {R"({"attitudeMount": {"facing": "right", "upsideDown": "yes"}})",
         defaultsWith({.attitudeMount = AttitudeMount().copyWith({.facing = AttitudeCameraFacing::right})})},
        {R"({"attitudeCalibration": {"pitchOffset": "1", "rollOffset": -4}})",
         defaultsWith({.attitudeCalibration = AttitudeCalibration().copyWith({.rollOffset = -4})})},
        {R"({"fourByFourTilt": {"mount": {"facing": "backward"}, "calibration": 7, "pitchMarkingsSide": "up",
                                "rollMarkingsSide": "left", "smoothingAlpha": 0}})",
         defaultsWith({.fourByFourTilt = FourByFourTiltSettings().copyWith(
                           {.mount = AttitudeMount().copyWith({.facing = AttitudeCameraFacing::backward}),
                            .smoothingAlpha = 0.01,
                            .rollMarkingsSide = GaugeMarkingsSide::left})})},
        {R"({"snowSlopeAngle": {"skin": "powderGauge", "sprayIntensity": -1, "sport": "Ski"}})",
         defaultsWith({.snowSlopeAngle = SnowSlopeAngleSettings().copyWith(
                           {.skin = SnowSlopeAngleSkin::powderGauge, .sprayIntensity = 0.0})})},
        {R"({"mapSettings": "satellite"})", defaultsWith({})},
        {R"({"mapSettings": {"style": "satellite"}})",
         defaultsWith({.mapSettings = MapOverlaySettings().copyWith({.style = MapStyleId::satellite})})},
    };
    for (const auto& c : cases) {
        // The JSON text is added to the failure message because the rows share this one check.
        EXPECT_EQ(*AviationOverlaySettings::fromJson(Json::parse(c.json)), *c.expected) << c.json;
    }
}

// The map reader applies the limits that MapOverlaySettings::copyWith leaves out, and treats
// unknown names and wrong types as absent.
TEST(MapOverlaySettings, ReaderClampsAndNeverThrows) {
    struct Case {
        const char* json;
        MapOverlaySettings::Changes expected;
    };
    // Zoom is cut to a whole number and held to 11 to 18: 12.9 gives 12, 20.7 gives 18 and 3 gives
    // 11. The mode name terrain3d is accepted and reads as follow, whereas Follow with a capital
    // is unknown and gives the default. A fractional colour loses its fraction, so 4294901760.9
    // becomes 0xFFFF0000.
    const Case cases[] = {
        {"{}", {}},
        {"null", {}},
        {R"({"followZoom": 20.7})", {.followZoom = 18}},
        {R"({"followZoom": 3})", {.followZoom = 11}},
        {R"({"followZoom": 12.9})", {.followZoom = 12}},
        {R"({"mode": "terrain3d"})", {.mode = MapViewMode::follow}},
        {R"({"mode": "follow"})", {.mode = MapViewMode::follow}},
        {R"({"mode": "Follow"})", {}},
        {R"({"style": "moon", "shape": "oval"})", {}},
        {R"({"style": "ocean", "shape": "rectangle"})",
         {.style = MapStyleId::ocean, .shape = MapOverlayShape::rectangle}},
        {R"({"layerOpacity": 1.5})", {}},
        {R"({"layerOpacity": -1})", {.layerOpacity = 0.0}},
        {R"({"trailColorMode": "solid", "trailColor": 4294901760.9})",
         {.trailColorMode = MapTrailColorMode::solid, .trailColor = 0xFFFF0000u}},
        {R"({"trailColorMode": "SOLID"})", {}},
        {R"({"showTrail": null, "markerHeadingRotate": false, "showNorthArrow": true})",
         {.markerHeadingRotate = false, .showNorthArrow = true}},
        // A wrongly typed value reads as missing instead of failing the whole project.
        {R"({"followZoom": "12", "style": 5, "showNorthArrow": 1, "trailColor": "red", "mode": true})", {}},
    };
    for (const auto& c : cases) {
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in an inner scope,
        // and the parsed value is needed afterwards. A failed ASSERT leaves the test function, so
        // the remaining rows are then not run.
        Json object;
        ASSERT_NO_THROW(object = Json::parse(c.json));
        // copyWith does not limit map values, so the expected column must hold the final number.
        // Writing 20 instead of 18 for the zoom row would make it fail.
        EXPECT_EQ(*MapOverlaySettings::fromJson(object), *MapOverlaySettings().copyWith(c.expected)) << c.json;
    }
    // Labels are separate from the names used in JSON: hybrid is stored as "hybrid" but labelled
    // "Satellite + Labels", and rectangle is labelled "Square". Rewording a label therefore does
    // not affect stored settings.
    EXPECT_EQ(labelOf(MapStyleId::hybrid), "Satellite + Labels");
    EXPECT_EQ(labelOf(MapOverlayShape::rectangle), "Square");
    EXPECT_EQ(labelOf(MapTrailColorMode::solid), "Solid color");
}
