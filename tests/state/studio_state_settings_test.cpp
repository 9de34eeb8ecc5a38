/*
 * Tests the setters of StudioState's overlay settings: what each stores, how often it notifies and
 * which analytics event it sends. A setter replaces the settings record as a whole, so tests
 * compare pointers to tell "nothing stored" from "stored again". A new StudioFixture starts from
 * default settings, and its events and notifications add up until the test clears the events or
 * takes a baseline count. The later tests follow raw tilt through mount and calibration, where a
 * capture stores the offsets that applying then subtracts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "support/studio_state_fixture.h"

using namespace orvelle;
using orvelle::testing::RecordedEvent;
using orvelle::testing::StudioFixture;

namespace {

// One row of the setter table. `value` is the text the event must carry: the stored value after
// any clamping, which can differ from the argument given to the setter.
struct SettingCase {
    const char* overlayId;
    const char* setting;
    const char* value;
    std::function<void(StudioState&)> change;
};

// A missing property reads as empty text, so an event that lacks one fails here as a plain
// mismatch. Numbers and flags are expected as text too.
void expectSettingEvent(const RecordedEvent& event, const char* overlayId, const char* setting, const char* value) {
    EXPECT_EQ(event.name, "overlay_setting_changed");
    EXPECT_EQ(event.properties.value("overlay_id", ""), overlayId);
    EXPECT_EQ(event.properties.value("setting", ""), setting);
    EXPECT_EQ(event.properties.value("value", ""), value);
}

// Fills every calibration at once, so that a reset or a mount change has something to clear. The
// attitude roll gets the opposite sign of the pitch, and the four-by-four gauge gets a pitch
// offset only. Mounts keep their defaults.
AviationOverlaySettings::Ptr withCalibrations(double offset) {
    const AviationOverlaySettings defaults;
    return defaults.copyWith({
        .altimeterZeroReferenceFt = offset,
        .attitudeCalibration = AttitudeCalibration().copyWith({.pitchOffset = offset, .rollOffset = -offset}),
        .fourByFourTilt = defaults.fourByFourTilt()->copyWith(
            {.calibration = AttitudeCalibration().copyWith({.pitchOffset = offset})}),
    });
}

}  // namespace

// Every setter that reports under a fixed overlay: one event and one notification for a change,
// nothing at all when the same value is set again.
TEST(StudioStateSettings, EachSetterReportsItsOverlayAndKeyOnce) {
    // Each change must differ from the default, or the setter would stay silent and the row would
    // fail. Some arguments are out of range: opacity -2.0 is reported as 0.0 and 1.7 as 1.0, a
    // pitch range of 120 as 90 and a roll range of 4 as 10. Colours are reported in decimal, so
    // 0xFF50F3FF reads 4283495423. The clock override is reported as true, without its time.
    const SettingCase cases[] = {
        {"airspeed", "unit", "kph", [](StudioState& s) { s.setAirspeedUnit(AviationAirspeedUnit::kph); }},
        {"airspeed", "digital_readout", "false", [](StudioState& s) { s.setAirspeedDigitalReadout(false); }},
        {"fighterHud", "color", "4283495423", [](StudioState& s) { s.setHudColor(0xFF50F3FFu); }},
        {"fighterHud", "glow_enabled", "false", [](StudioState& s) { s.setHudGlowEnabled(false); }},
        {"fighterHud", "glow_strength", "0.65", [](StudioState& s) { s.setHudGlowStrength(0.65); }},
        {"fighterHud", "speed_unit", "mph", [](StudioState& s) { s.setHudSpeedUnit(HudSpeedUnit::mph); }},
        {"fighterHud", "altitude_unit", "meters",
         [](StudioState& s) { s.setHudAltitudeUnit(HudAltitudeUnit::meters); }},
        {"fighterHud", "show_cardinals", "false", [](StudioState& s) { s.setHudShowCardinals(false); }},
        {"fighterHud", "show_digital_heading", "false", [](StudioState& s) { s.setHudShowDigitalHeading(false); }},
        {"fighterHud", "show_trend_markers", "false", [](StudioState& s) { s.setHudShowTrendMarkers(false); }},
        {"dirtbikeSpeed", "style", "rallyMinimal",
         [](StudioState& s) { s.setSpeedometerStyle(DirtbikeSpeedStyle::rallyMinimal); }},
        {"dirtbikeSpeed", "opacity", "0.3", [](StudioState& s) { s.setSpeedometerOpacity(0.3); }},
        {"dirtbikeSpeed", "show_classic_digital_readout", "false",
         [](StudioState& s) { s.setSpeedometerShowClassicDigitalReadout(false); }},
        {"dirtbikeTrip", "style", "rallyStrip",
         [](StudioState& s) { s.setTripGaugeStyle(DirtbikeTripStyle::rallyStrip); }},
        {"dirtbikeTrip", "roller_style", "modernMono",
         [](StudioState& s) { s.setTripGaugeRollerStyle(DirtbikeTripRollerStyle::modernMono); }},
        {"dirtbikeTrip", "unit", "kph", [](StudioState& s) { s.setTripGaugeUnit(SpeedometerUnit::kph); }},
        {"dirtbikeTrip", "opacity", "0.0", [](StudioState& s) { s.setTripGaugeOpacity(-2.0); }},
        {"dirtbikeEndurance", "show_avg", "false", [](StudioState& s) { s.setEnduranceShowAvg(false); }},
        {"dirtbikeEndurance", "show_max", "false", [](StudioState& s) { s.setEnduranceShowMax(false); }},
        {"dirtbikeEndurance", "show_rt", "false", [](StudioState& s) { s.setEnduranceShowRt(false); }},
        {"dirtbikeEndurance", "show_clock", "false", [](StudioState& s) { s.setEnduranceShowClock(false); }},
        {"dirtbikeEndurance", "show_outer_shell", "false", [](StudioState& s) { s.setEnduranceShowOuterShell(false); }},
        {"dirtbikeEndurance", "color_theme", "iceBlue",
         [](StudioState& s) { s.setEnduranceColorTheme(DirtbikeEnduranceColorTheme::iceBlue); }},
        {"dirtbikeEndurance", "surface_opacity", "0.55", [](StudioState& s) { s.setEnduranceSurfaceOpacity(0.55); }},
        {"dirtbikeEndurance", "clock_start_override", "true",
         [](StudioState& s) { s.setEnduranceClockStartTimeOverride(90000); }},
        {"dirtbikeAltitudeGraph", "fill_mode", "solid",
         [](StudioState& s) { s.setDirtbikeAltitudeFillMode(DirtbikeAltitudeFillMode::solid); }},
        {"dirtbikeAltitudeGraph", "fill_color", "4281652121",
         [](StudioState& s) { s.setDirtbikeAltitudeFillColor(0xFF34D399u); }},
        {"dirtbikeAltitudeGraph", "fill_opacity", "0.7", [](StudioState& s) { s.setDirtbikeAltitudeFillOpacity(0.7); }},
        {"dirtbikeAltitudeGraph", "altitude_unit", "meters",
         [](StudioState& s) { s.setDirtbikeAltitudeUnit(DirtbikeAltitudeUnit::meters); }},
        {"dirtbikeAltitudeGraph", "speed_unit", "kph",
         [](StudioState& s) { s.setDirtbikeAltitudeSpeedUnit(SpeedometerUnit::kph); }},
        {"dirtbikeAltitudeGraph", "show_altitude_readout", "false",
         [](StudioState& s) { s.setDirtbikeAltitudeShowAltitudeReadout(false); }},
        {"dirtbikeAltitudeGraph", "show_speed_readout", "false",
         [](StudioState& s) { s.setDirtbikeAltitudeShowSpeedReadout(false); }},
        {"dirtbikeCompass", "background_opacity", "1.0",
         [](StudioState& s) { s.setDirtbikeCompassBackgroundOpacity(1.7); }},
        {"dirtbikeCompass", "digital_readout", "false",
         [](StudioState& s) { s.setDirtbikeCompassDigitalReadout(false); }},
        {"fourByFourPitch", "dial_range_deg", "90.0", [](StudioState& s) { s.setFourByFourPitchDialRange(120.0); }},
        {"fourByFourRoll", "dial_range_deg", "10.0", [](StudioState& s) { s.setFourByFourRollDialRange(4.0); }},
        {"fourByFourPitch", "markings_side", "right",
         [](StudioState& s) { s.setFourByFourPitchMarkingsSide(GaugeMarkingsSide::right); }},
        {"fourByFourRoll", "markings_side", "left",
         [](StudioState& s) { s.setFourByFourRollMarkingsSide(GaugeMarkingsSide::left); }},
        {"snowDescentRail", "speed_unit", "kph",
         [](StudioState& s) { s.setSnowDescentRailSpeedUnit(SpeedometerUnit::kph); }},
        {"snowDescentRail", "altitude_unit", "meters",
         [](StudioState& s) { s.setSnowDescentRailAltitudeUnit(DirtbikeAltitudeUnit::meters); }},
        {"snowDescentRail", "readouts_side", "left",
         [](StudioState& s) { s.setSnowDescentRailReadoutsSide(GaugeMarkingsSide::left); }},
        {"snowDescentRail", "show_speed_readout", "false",
         [](StudioState& s) { s.setSnowDescentRailShowSpeedReadout(false); }},
        {"snowDescentRail", "show_altitude_readout", "false",
         [](StudioState& s) { s.setSnowDescentRailShowAltitudeReadout(false); }},
        {"snowDescentRail", "visual_intensity", "0.73",
         [](StudioState& s) { s.setSnowDescentRailVisualIntensity(0.73); }},
        {"snowDescentRail", "show_top_speed_burst", "false",
         [](StudioState& s) { s.setSnowDescentRailShowTopSpeedBurst(false); }},
        {"snowDescentRail", "show_vert_drop_counter", "false",
         [](StudioState& s) { s.setSnowDescentRailShowVertDropCounter(false); }},
        {"snowDescentRail", "show_snow_spray_tail", "false",
         [](StudioState& s) { s.setSnowDescentRailShowSnowSprayTail(false); }},
        {"snowDescentRate", "unit", "metersPerSecond",
         [](StudioState& s) { s.setSnowDescentRateUnit(SnowVerticalSpeedUnit::metersPerSecond); }},
        {"snowDescentRate", "readouts_side", "left",
         [](StudioState& s) { s.setSnowDescentRateReadoutsSide(GaugeMarkingsSide::left); }},
        {"snowSlopeAngle", "slope_line_sport", "ski", [](StudioState& s) { s.setSlopeLineSport(SlopeLineSport::ski); }},
        {"snowSlopeAngle", "speed_unit", "kph", [](StudioState& s) { s.setSlopeLineSpeedUnit(SpeedometerUnit::kph); }},
        {"snowSlopeAngle", "show_speed_readout", "true", [](StudioState& s) { s.setSlopeLineShowSpeedReadout(true); }},
        {"snowSlopeAngle", "spray_intensity", "0.65", [](StudioState& s) { s.setSlopeLineSprayIntensity(0.65); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.overlayId) + " " + c.setting);
        StudioFixture fixture;
        // Holds on to the old record, so it can still be compared after the setter has put a new
        // one in its place.
        const auto before = fixture.studio().aviationSettings();
        c.change(fixture.studio());
        const auto events = fixture.events();
        ASSERT_EQ(events.size(), 1u);
        expectSettingEvent(events[0], c.overlayId, c.setting, c.value);
        EXPECT_EQ(fixture.notifications(), 1);
        // First another object, then other contents: a setter that stored a mere copy would pass
        // this check and fail the next.
        EXPECT_NE(fixture.studio().aviationSettings(), before);
        EXPECT_FALSE(*fixture.studio().aviationSettings() == *before);

        const auto after = fixture.studio().aviationSettings();
        // The repeat is judged against the stored value after clamping. A second -2.0 becomes 0.0,
        // equals what is there and is dropped; comparing the raw argument would report it again.
        c.change(fixture.studio());
        EXPECT_EQ(fixture.events().size(), 1u);
        EXPECT_EQ(fixture.notifications(), 1);
        EXPECT_EQ(fixture.studio().aviationSettings(), after);  // the very same object
    }
}

TEST(StudioStateSettings, FractionsAreClampedAndIgnoreMovesBelowAThousandth) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.setHudGlowStrength(0.4505);
    studio.setSlopeLineSprayIntensity(0.7009);
    EXPECT_EQ(fixture.notifications(), 0);
    // 0.4505 was dropped but 0.451 is stored: the distance is measured from the strength in force,
    // which the dropped call left alone, not from the value last asked for.
    studio.setHudGlowStrength(0.451);
    EXPECT_EQ(studio.aviationSettings()->hudGlowStrength(), 0.451);
    studio.setHudGlowStrength(7.0);
    EXPECT_EQ(studio.aviationSettings()->hudGlowStrength(), 1.0);
    EXPECT_EQ(fixture.notifications(), 2);
}

TEST(StudioStateSettings, PanelWideSettingsReportForTheSelectedOverlayOnly) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // No overlay is selected yet, so there is none to report under: the values are stored and
    // notified but produce no event.
    studio.setGaugeBackgroundOpacity(0.5);
    studio.setFourByFourStyle(FourByFourGaugeStyle::neon);
    EXPECT_EQ(studio.aviationSettings()->gaugeBackgroundOpacity(), 0.5);
    EXPECT_EQ(studio.aviationSettings()->fourByFourTilt()->style(), FourByFourGaugeStyle::neon);
    EXPECT_EQ(fixture.notifications(), 2);
    EXPECT_TRUE(fixture.events().empty());

    studio.selectOverlay("altitude");
    // Cleared after the selection, so the indexes below count from the setters alone.
    fixture.clearEvents();
    studio.setGaugeBackgroundOpacity(0.25);
    studio.setFourByFourShowHorizon(false);
    studio.setFourByFourShowNumericReadout(false);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 3u);
    expectSettingEvent(events[0], "altitude", "gauge_background_opacity", "0.25");
    expectSettingEvent(events[1], "altitude", "show_horizon", "false");
    expectSettingEvent(events[2], "altitude", "show_numeric_readout", "false");
}

TEST(StudioStateSettings, ChangingAMountClearsItsCalibrationAndReportsBothFields) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // This is the first of the notifications counted below. Replacing the whole record sends no
    // setting event: the two found later both come from the mount.
    studio.setAviationSettings(withCalibrations(3.0));
    // With facing and flag both unchanged, nothing may be cleared; otherwise picking the current
    // mount again would wipe a calibration.
    studio.setAttitudeMount(AttitudeCameraFacing::forward, false);  // unchanged
    EXPECT_EQ(fixture.notifications(), 1);

    // nullopt leaves that field as it is. The flag stays false, yet it is reported along with the
    // new facing.
    studio.setAttitudeMount(AttitudeCameraFacing::right, std::nullopt);
    EXPECT_EQ(studio.aviationSettings()->attitudeMount().facing(), AttitudeCameraFacing::right);
    // The offsets were taken while the camera faced another way, when other raw axes fed pitch and
    // roll, so they no longer fit.
    EXPECT_EQ(studio.aviationSettings()->attitudeCalibration(), AttitudeCalibration());
    EXPECT_EQ(studio.aviationSettings()->fourByFourTilt()->calibration().pitchOffset(), 3.0);  // its own mount
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 2u);
    expectSettingEvent(events[0], "attitude", "mount_facing", "right");
    expectSettingEvent(events[1], "attitude", "mount_upside_down", "false");
    // Two events but one further notification: the new facing and the cleared calibration arrive
    // as one change.
    EXPECT_EQ(fixture.notifications(), 2);

    // The four-by-four settings serve a pitch and a roll gauge, so the selection decides which of
    // the two the events name.
    studio.selectOverlay("fourByFourRoll");
    fixture.clearEvents();
    studio.setFourByFourMount(std::nullopt, true);
    EXPECT_TRUE(studio.aviationSettings()->fourByFourTilt()->mount().upsideDown());
    EXPECT_EQ(studio.aviationSettings()->fourByFourTilt()->calibration(), AttitudeCalibration());
    events = fixture.events();
    ASSERT_EQ(events.size(), 2u);
    expectSettingEvent(events[0], "fourByFourRoll", "mount_facing", "forward");
    expectSettingEvent(events[1], "fourByFourRoll", "mount_upside_down", "true");
}

TEST(StudioStateSettings, ResetsDoNothingWhenAlreadyAtZero) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // On default settings these four find nothing to clear, so they must not notify.
    studio.resetAttitudeCalibration();
    studio.resetFourByFourCalibration();
    studio.resetAltimeterZeroReference();
    studio.clearEnduranceClockStartTimeOverride();
    // The single notification expected below comes from this call; the reset after it must add
    // none.
    studio.setAviationSettings(withCalibrations(0.005));  // a zero reference below 0.01 ft counts as none
    studio.resetAltimeterZeroReference();
    EXPECT_EQ(fixture.notifications(), 1);

    studio.setAviationSettings(withCalibrations(2.5));
    // A negative time is raised to 0, and 0 is still a set override. Only nullopt means none, and
    // that is what the clear below has to restore.
    studio.setEnduranceClockStartTimeOverride(-5);
    EXPECT_EQ(studio.aviationSettings()->endurance()->clockStartTimeOfDaySecondsOverride(), 0);
    fixture.clearEvents();
    studio.resetAttitudeCalibration();
    studio.resetFourByFourCalibration();
    studio.resetAltimeterZeroReference();
    studio.clearEnduranceClockStartTimeOverride();
    // Refers into the record the studio holds now. A setter replaces that record, so none may run
    // while this reference is in use.
    const auto& settings = *studio.aviationSettings();
    EXPECT_EQ(settings.attitudeCalibration(), AttitudeCalibration());
    EXPECT_EQ(settings.fourByFourTilt()->calibration(), AttitudeCalibration());
    EXPECT_EQ(settings.altimeterZeroReferenceFt(), 0.0);
    EXPECT_EQ(settings.endurance()->clockStartTimeOfDaySecondsOverride(), std::nullopt);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 4u);
    expectSettingEvent(events[0], "attitude", "calibration", "reset");
    expectSettingEvent(events[1], "fourByFourPitch", "calibration", "reset");
    expectSettingEvent(events[2], "altitude", "zero_reference_ft", "0.0");
    expectSettingEvent(events[3], "dirtbikeEndurance", "clock_start_override", "false");
}

TEST(StudioStateSettings, ResetPointsAreAddedAtThePlayheadAndRemovedNearAMarker) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.addTripResetPoint(1000.0);
    studio.addTripResetPoint(1000.4);         // within 0.5 ms of the point there
    studio.addEnduranceOdoResetPoint(-50.0);  // placed at 0
    studio.addEnduranceRtResetPoint(2500.0);
    studio.addEnduranceRtResetPoint(2500.0);
    EXPECT_EQ(studio.aviationSettings()->tripGauge()->tripResetPointsMs(), std::vector<double>({1000.0}));
    EXPECT_EQ(studio.aviationSettings()->endurance()->odoResetPointsMs(), std::vector<double>({0.0}));
    EXPECT_EQ(studio.aviationSettings()->endurance()->rtResetPointsMs(), std::vector<double>({2500.0}));
    // Five calls, three stored points: the near repeat and the exact one neither notify nor
    // report.
    EXPECT_EQ(fixture.notifications(), 3);

    studio.removeTripResetPoint(1000.6);  // more than 0.5 ms away: kept
    // Exactly 0.5 ms away still matches, so 2499.5 removes the point at 2500 and 1000.5 the one at
    // 1000, which 1000.6 had missed.
    studio.removeRtResetPoint(2499.5);
    studio.removeOdoResetPoint(0.4);
    studio.removeTripResetPoint(1000.5);
    EXPECT_TRUE(studio.aviationSettings()->tripGauge()->tripResetPointsMs().empty());
    EXPECT_TRUE(studio.aviationSettings()->endurance()->rtResetPointsMs().empty());

    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 6u);
    expectSettingEvent(events[0], "dirtbikeTrip", "reset_point_added", "true");
    expectSettingEvent(events[1], "dirtbikeEndurance", "odo_reset_point_added", "true");
    expectSettingEvent(events[2], "dirtbikeEndurance", "rt_reset_point_added", "true");
    expectSettingEvent(events[3], "dirtbikeEndurance", "rt_reset_point_removed", "true");
    expectSettingEvent(events[4], "dirtbikeEndurance", "odo_reset_point_removed", "true");
    expectSettingEvent(events[5], "dirtbikeTrip", "reset_point_removed", "true");
}

TEST(StudioStateSettings, SpeedometerMaximumManualAndAutomatic) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // Supplies the automatic maximum for a unit. 90 mph would convert to about 144.84 km/h, so the
    // 145 here tells a recomputed maximum from a converted one.
    const auto automatic = [](SpeedometerUnit unit) { return unit == SpeedometerUnit::kph ? 145.0 : 90.0; };

    studio.syncAutoMaxSpeed(automatic);  // automatic: follows the track without an event
    EXPECT_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 90.0);
    EXPECT_EQ(fixture.notifications(), 1);
    studio.syncAutoMaxSpeed([](SpeedometerUnit) { return 90.009; });  // within 0.01
    EXPECT_EQ(fixture.notifications(), 1);
    studio.setSpeedometerUnit(SpeedometerUnit::kph, automatic);  // recomputed, not converted
    EXPECT_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 145.0);

    // NaN fails every ordered comparison, so a plain range check could let it through. Neither
    // value may reach the gauge or switch the automatic mode off.
    for (double notANumber : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        studio.setSpeedometerMaxSpeed(notANumber);  // not a typed maximum: nothing stored
    }
    EXPECT_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 145.0);
    EXPECT_TRUE(studio.aviationSettings()->speedometer()->maxSpeedIsAuto());
    // 12 is raised to the lowest maximum allowed, 20, and entering a number ends the automatic
    // mode.
    studio.setSpeedometerMaxSpeed(12.0);
    EXPECT_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 20.0);
    EXPECT_FALSE(studio.aviationSettings()->speedometer()->maxSpeedIsAuto());
    studio.setSpeedometerMaxSpeed(20.005);  // manual already and within 0.01
    studio.setSpeedometerMaxSpeed(100.0);
    // A manual maximum keeps its speed, not its number: 100 km/h becomes about 62.14 mph. It is
    // stored unrounded, so switching back gives 100 again.
    studio.setSpeedometerUnit(SpeedometerUnit::mph, automatic);
    EXPECT_DOUBLE_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 100.0 / 1.609344);
    studio.setSpeedometerUnit(SpeedometerUnit::kph, automatic);
    EXPECT_DOUBLE_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 100.0);
    studio.syncAutoMaxSpeed(automatic);  // manual: left alone
    EXPECT_DOUBLE_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 100.0);

    fixture.clearEvents();
    studio.resetSpeedometerMaxSpeedToAuto(automatic);
    // This second call changes nothing yet still sends its event, unlike the setters in the table
    // above.
    studio.resetSpeedometerMaxSpeedToAuto(automatic);  // reported every time
    EXPECT_EQ(studio.aviationSettings()->speedometer()->maxSpeed(), 145.0);
    EXPECT_TRUE(studio.aviationSettings()->speedometer()->maxSpeedIsAuto());
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 2u);
    expectSettingEvent(events[1], "dirtbikeSpeed", "max_speed_auto", "true");
}

TEST(StudioStateSettings, AirspeedBandsAreEnteredInTheShownUnitAndStoredInKnots) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.setAirspeedUnit(AviationAirspeedUnit::kph);
    fixture.clearEvents();
    // The number is read in the shown unit: 100 / 1.852 is about 53.996 knots.
    studio.setAirspeedBand("min", 100.0);
    EXPECT_NEAR(studio.aviationSettings()->airspeedBands().min(), 53.996, 0.001);
    // 100 km/h is again 53.996 kn, level with min, so max is lifted to 53.996 + 10 = 63.996 kn.
    studio.setAirspeedBand("max", 100.0);  // below min + 10 kn: normalised
    EXPECT_NEAR(studio.aviationSettings()->airspeedBands().max(), 100.0 / 1.852 + 10.0, 1e-9);
    studio.setAirspeedBand("max", 100.0);  // no equality test
    // An unknown band name sends nothing: the three events are one for min and two for max.
    studio.setAirspeedBand("blue", 5.0);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 3u);
    expectSettingEvent(events[0], "airspeed", "band_min", "100.0");
    // The event carries the number as entered in km/h, not the 63.996 kn that was stored.
    expectSettingEvent(events[1], "airspeed", "band_max", "100.0");
}

TEST(StudioStateSettings, MapSettingsAreStoredUnlessTheSameRecordComesBack) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.setMapSettings(studio.aviationSettings()->mapSettings());
    studio.setMapSettings(nullptr);
    EXPECT_EQ(fixture.notifications(), 0);
    // Map settings are compared by pointer, so equal contents do not stop the event, unlike with
    // the setters that compare values.
    const auto same = studio.aviationSettings()->mapSettings()->copyWith({});
    studio.setMapSettings(same);  // a new record with the current values still counts
    studio.setMapSettings(same->copyWith({.style = MapStyleId::hybrid}));
    EXPECT_EQ(studio.aviationSettings()->mapSettings()->style(), MapStyleId::hybrid);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 2u);
    // The event's value is the name of the style, which is streets by default.
    expectSettingEvent(events[0], "map", "settings", "streets");
    expectSettingEvent(events[1], "map", "settings", "hybrid");
}

TEST(StudioStateSettings, CapturedCalibrationZeroesTheGaugesAtThatInstant) {
    struct Case {
        AttitudeCameraFacing facing;
        bool upsideDown;
        double pitchOffset;
        double rollOffset;
    };
    // The expected offsets are what the mounted gauge reads for raw pitch 4 and roll -2. Forward
    // passes both through. Right shows raw roll as pitch and negated raw pitch as roll: -2 and -4.
    // Left is the opposite, 2 and 4, and backward negates both. Upside down negates the result
    // once more, so forward gives -4 and 2.
    const Case cases[] = {
        {AttitudeCameraFacing::forward, false, 4.0, -2.0}, {AttitudeCameraFacing::right, false, -2.0, -4.0},
        {AttitudeCameraFacing::left, false, 2.0, 4.0},     {AttitudeCameraFacing::backward, false, -4.0, 2.0},
        {AttitudeCameraFacing::forward, true, -4.0, 2.0},
    };
    // Both gauge pairs get the same tilt, so one set of expected offsets fits both. Speed and
    // latitude show that calibration leaves other readings alone.
    TelemetrySnapshot raw;
    raw.pitchDeg = 4.0;
    raw.rollDeg = -2.0;
    raw.fourByFourPitchDeg = 4.0;
    raw.fourByFourRollDeg = -2.0;
    raw.speedMph = 31.0;
    raw.latitudeDeg = 46.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.facing) * 10 + c.upsideDown);
        StudioFixture fixture;
        StudioState& studio = fixture.studio();
        studio.setAttitudeMount(c.facing, c.upsideDown);
        studio.setFourByFourMount(c.facing, c.upsideDown);
        fixture.clearEvents();
        // Setting the default mount changes nothing while the other mounts notify, so the count
        // reached here differs from row to row and a baseline is needed.
        const int notified = fixture.notifications();
        studio.captureAttitudeCalibration(raw);
        studio.captureFourByFourCalibration(raw);
        studio.captureFourByFourCalibration(raw);  // stored and reported again
        EXPECT_EQ(studio.aviationSettings()->attitudeCalibration().pitchOffset(), c.pitchOffset);
        EXPECT_EQ(studio.aviationSettings()->attitudeCalibration().rollOffset(), c.rollOffset);
        EXPECT_EQ(studio.aviationSettings()->fourByFourTilt()->calibration().pitchOffset(), c.pitchOffset);
        EXPECT_EQ(studio.aviationSettings()->fourByFourTilt()->calibration().rollOffset(), c.rollOffset);

        // The captured instant must read level: the turned reading less an equal offset is 0,
        // whatever the mount.
        const TelemetrySnapshot shown = studio.applyAttitudeCalibration(raw);
        EXPECT_EQ(shown.pitchDeg, 0.0);
        EXPECT_EQ(shown.rollDeg, 0.0);
        EXPECT_EQ(shown.fourByFourPitchDeg, 0.0);
        EXPECT_EQ(shown.fourByFourRollDeg, 0.0);
        EXPECT_EQ(shown.speedMph, 31.0);
        EXPECT_EQ(shown.latitudeDeg, 46.5);

        const auto events = fixture.events();
        ASSERT_EQ(events.size(), 3u);
        expectSettingEvent(events[0], "attitude", "calibration", "snapshot");
        // With no overlay selected, the four-by-four capture is reported under the pitch gauge.
        expectSettingEvent(events[2], "fourByFourPitch", "calibration", "snapshot");
        EXPECT_EQ(fixture.notifications(), notified + 3);
    }
}

// A tilt read from a file may not be finite; a capture of it would put NaN offsets into every
// later gauge frame, so it stores nothing.
TEST(StudioStateSettings, CalibrationIsNotCapturedFromANonFiniteTilt) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Each row has one bad axis, since a single non-finite reading must reject the whole capture
    // and not just its own offset.
    const std::pair<double, double> tilts[] = {{nan, 1.0}, {1.0, nan}, {inf, 0.0}, {0.0, -inf}};
    for (const auto& [pitch, roll] : tilts) {
        StudioFixture fixture;
        StudioState& studio = fixture.studio();
        TelemetrySnapshot raw;
        raw.pitchDeg = pitch;
        raw.rollDeg = roll;
        raw.fourByFourPitchDeg = pitch;
        raw.fourByFourRollDeg = roll;
        // Compared as a pointer afterwards: not even an equal copy may be stored.
        const AviationOverlaySettings::Ptr before = studio.aviationSettings();
        fixture.clearEvents();
        studio.captureAttitudeCalibration(raw);
        studio.captureFourByFourCalibration(raw);
        EXPECT_EQ(studio.aviationSettings(), before);
        EXPECT_TRUE(fixture.events().empty());
    }
}

TEST(StudioStateSettings, AltimeterZeroComesFromAFiniteAltitude) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    TelemetrySnapshot raw;
    raw.altitudeFt = std::nan("");
    studio.captureAltimeterZeroReference(raw);
    // Within 0.01 ft of the zero in force, so it stores nothing, just as NaN does.
    raw.altitudeFt = 0.004;
    studio.captureAltimeterZeroReference(raw);
    EXPECT_EQ(fixture.notifications(), 0);
    raw.altitudeFt = 1234.5;
    studio.captureAltimeterZeroReference(raw);
    EXPECT_EQ(studio.aviationSettings()->altimeterZeroReferenceFt(), 1234.5);
    ASSERT_EQ(fixture.events().size(), 1u);
    // events() returns a copy; the temporary lives until this call ends, which is long enough for
    // the reference parameter.
    expectSettingEvent(fixture.events()[0], "altitude", "zero_reference_ft", "1234.5");
    // With no calibration the snapshot passes unchanged.
    StudioFixture fresh;
    EXPECT_EQ(fresh.studio().applyAttitudeCalibration(raw), raw);
}

TEST(StudioStateSettings, TheMountTurnsPitchAndRollBeforeTheOffsetsAreTaken) {
    struct Case {
        AttitudeCameraFacing facing;
        bool upsideDown;
        double pitch;  // shown for pitch 10, roll 5
        double roll;
        double zeroPitch;  // shown for pitch 1, roll 2, the instant calibrated to zero
        double zeroRoll;
    };
    // Mounted right, pitch 10 and roll 5 read 5 and -10. Upside down negates that to -5 and 10,
    // the same as an upright left mount. The zero columns hold the level tilt, 1 and 2, turned in
    // the same way.
    const Case cases[] = {
        {AttitudeCameraFacing::forward, false, 10, 5, 1, 2},      {AttitudeCameraFacing::right, false, 5, -10, 2, -1},
        {AttitudeCameraFacing::backward, false, -10, -5, -1, -2}, {AttitudeCameraFacing::left, false, -5, 10, -2, 1},
        {AttitudeCameraFacing::right, true, -5, 10, -2, 1},
    };
    TelemetrySnapshot raw;
    raw.pitchDeg = raw.fourByFourPitchDeg = 10;
    raw.rollDeg = raw.fourByFourRollDeg = 5;
    TelemetrySnapshot level;
    level.pitchDeg = level.fourByFourPitchDeg = 1;
    level.rollDeg = level.fourByFourRollDeg = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.facing) * 10 + c.upsideDown);
        StudioFixture fixture;
        StudioState& studio = fixture.studio();
        studio.setAttitudeMount(c.facing, c.upsideDown);
        studio.setFourByFourMount(c.facing, c.upsideDown);
        // No calibration is stored yet, so this shows the turn alone.
        TelemetrySnapshot shown = studio.applyAttitudeCalibration(raw);
        EXPECT_EQ(shown.pitchDeg, c.pitch);
        EXPECT_EQ(shown.rollDeg, c.roll);
        EXPECT_EQ(shown.fourByFourPitchDeg, c.pitch);
        EXPECT_EQ(shown.fourByFourRollDeg, c.roll);

        studio.captureAttitudeCalibration(level);
        studio.captureFourByFourCalibration(level);
        // Offsets are held in the turned frame, so they must come off after the turn. Mounted
        // right, the level tilt reads 2 and -1, which gives 5 - 2 = 3 and -10 + 1 = -9. Taking
        // them off the raw tilt first would leave 8 and 6, which turn into 6 and -8.
        shown = studio.applyAttitudeCalibration(raw);
        EXPECT_EQ(shown.pitchDeg, c.pitch - c.zeroPitch);
        EXPECT_EQ(shown.rollDeg, c.roll - c.zeroRoll);
        EXPECT_EQ(shown.fourByFourPitchDeg, c.pitch - c.zeroPitch);
        EXPECT_EQ(shown.fourByFourRollDeg, c.roll - c.zeroRoll);
    }
}
