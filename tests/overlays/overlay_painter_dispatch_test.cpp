/*
 * Checks that an overlay id, together with settings, a snapshot and track data, leads to the right
 * painter with the right inputs. Painters are not drawn: each is compared with one built by hand,
 * first by class and then by asking whether it would need a repaint, so a wrongly wired input
 * shows as a difference. The map goes through a factory, which is replaced by a probe that records
 * what it was handed. Further tests cover the defaults used when inputs are absent, unit
 * conversions, the altitude reference and ids that produce no painter.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "overlays/paint/overlay_painter_dispatch.h"
#include "painters/paint/acceleration_painter.h"
#include "painters/paint/airspeed_gauge_painter.h"
#include "painters/paint/altimeter_gauge_painter.h"
#include "painters/paint/attitude_gauge_painter.h"
#include "painters/paint/car_speed_painter.h"
#include "painters/paint/dirtbike_altitude_graph_painter.h"
#include "painters/paint/dirtbike_compass_painter.h"
#include "painters/paint/dirtbike_endurance_painter.h"
#include "painters/paint/dirtbike_speedometer_painter.h"
#include "painters/paint/dirtbike_trip_gauge_painter.h"
#include "painters/paint/driving_g_force_painter.h"
#include "painters/paint/fighter_hud_painter.h"
#include "painters/paint/four_by_four_pitch_roll_painter.h"
#include "painters/paint/heading_gauge_painter.h"
#include "painters/paint/lap_timer_painter.h"
#include "painters/paint/snow_descent_rail_painter.h"
#include "painters/paint/snow_descent_rate_painter.h"
#include "painters/paint/snow_slope_angle_painter.h"
#include "painters/paint/stopwatch_overlay_painter.h"
#include "painters/paint/track_outline_painter.h"
#include "painters/paint/turn_coordinator_gauge_painter.h"
#include "painters/paint/vertical_speed_gauge_painter.h"
#include "text/paint/text_overlay_painter.h"
#include "support/not_a_number.h"

namespace orvelle {
namespace {

using orvelle::testing::kNaN;

// The values are chosen to differ from one another, so that a painter given the wrong one, such as
// roll for pitch, does not compare equal to the expected painter. The two tilt pairs are kept
// apart for the same reason: 4 and -9 against 6 and -3.
TelemetrySnapshot::Ptr flight() {
    TelemetrySnapshot value;
    value.positionMs = 5000;
    value.speedMph = 100;
    value.speedKmh = 161;
    value.altitudeFt = 1200;
    value.pitchDeg = 4;
    value.rollDeg = -9;
    value.headingDeg = 271;
    value.turnRateDegPerSec = 3;
    value.verticalSpeedFpm = -350;
    value.accelXG = 0.12;
    value.trackX = 20;
    value.trackY = 8;
    value.drivingGForce = DrivingGForce{0.3, -0.1};
    value.fourByFourPitchDeg = 6;
    value.fourByFourRollDeg = -3;
    return std::make_shared<const TelemetrySnapshot>(value);
}

// Settings that differ from the defaults wherever a row reads them, so a row that reads the wrong
// member is caught by the painter's repaint test.
AviationOverlaySettings::Ptr customSettings() {
    // Several of these values come back as literals in the rows of the dispatch test, among them
    // the opacity 0.4, the colour and the units. Changing one here means changing it there. The
    // reference of 200 ft turns the snapshot's 1200 ft into a shown altitude of 1000.
    return AviationOverlaySettings().copyWith({
        .showDirtbikeCompassDigitalReadout = false,
        .dirtbikeCompassBackgroundOpacity = 0.6,
        .dirtbikeAltitudeFillColor = 0xFF112233u,
        .dirtbikeAltitudeFillOpacity = 0.3,
        .dirtbikeAltitudeFillMode = DirtbikeAltitudeFillMode::solid,
        .dirtbikeAltitudeUnit = DirtbikeAltitudeUnit::meters,
        .dirtbikeAltitudeSpeedUnit = SpeedometerUnit::kph,
        .dirtbikeAltitudeShowAltitudeReadout = false,
        .snowDescentRateUnit = SnowVerticalSpeedUnit::metersPerSecond,
        .snowDescentRateReadoutsSide = GaugeMarkingsSide::left,
        .gaugeBackgroundOpacity = 0.4,
        .altimeterZeroReferenceFt = 200,
        .snowSlopeAngle = SnowSlopeAngleSettings().copyWith({.skin = SnowSlopeAngleSkin::avalancheRadar,
                                                             .sport = SlopeLineSport::ski,
                                                             .showSpeedReadout = true,
                                                             .speedUnit = SpeedometerUnit::kph,
                                                             .sprayIntensity = 0.2}),
    });
}

TelemetryTrackPoints track() {
    // Each call builds a new list. Tests that compare lists by handle therefore call this once and
    // pass the same handle on.
    return makeSharedList<TelemetryTrackPoint>(
        {{0, 0, 0, 5, 0.2, 0, 39, -106}, {1000, 10, 4, 9, 0.9, 0.01, 39.1, -106}});
}

TelemetryAltitudePoints altitude() {
    return makeSharedList<TelemetryAltitudePoint>({{0, 1100}, {1000, 1200}});
}

// A painter that only says which inputs the map factory was handed.
class MapProbePainter : public CanvasPainter {
public:
    // Keeps the handles exactly as received, so a test can check that the same objects arrived and
    // not just equal contents.
    MapProbePainter(MapBasemapPtr basemap, TelemetryTrackPoints trackPoints, TelemetrySnapshot::Ptr snapshot,
                    MapOverlaySettings::Ptr settings)
        : basemap(std::move(basemap)),
          trackPoints(std::move(trackPoints)),
          snapshot(std::move(snapshot)),
          settings(std::move(settings)) {}
    // Left empty because the probe is inspected through its members and is never drawn.
    void paint(Canvas&, const QSizeF&) const override {}

    MapBasemapPtr basemap;
    TelemetryTrackPoints trackPoints;
    TelemetrySnapshot::Ptr snapshot;
    MapOverlaySettings::Ptr settings;

protected:
    bool shouldRepaint(const CanvasPainter&) const override { return true; }
};

class MapProbeFactory : public MapOverlayPainterFactory {
public:
    // Forwards the four arguments untouched; a changed or swapped input in the dispatch is then
    // visible on the probe.
    std::unique_ptr<CanvasPainter> makeMapOverlayPainter(const MapBasemapPtr& basemap,
                                                         const TelemetryTrackPoints& trackPoints,
                                                         const TelemetrySnapshot::Ptr& snapshot,
                                                         const MapOverlaySettings::Ptr& settings) const override {
        return std::make_unique<MapProbePainter>(basemap, trackPoints, snapshot, settings);
    }
};

}  // namespace

// Every id against a painter built by hand with the inputs its row names: same class, and the
// painter's own repaint test finds nothing to draw again. Dispatching twice with the same inputs
// draws nothing again either (the defaults are kept objects).
TEST(PainterForOverlay, EachIdBuildsItsPainterFromItsInputs) {
    // These objects are built once and go to both the dispatched and the hand-built painter. A
    // repaint test that compares handles would otherwise report a difference between equal data.
    const auto snapshot = flight();
    const auto settings = customSettings();
    const auto trackPoints = track();
    const auto altitudePoints = altitude();
    // Only the track is given. The stopwatch and text rows therefore also prove which data, time,
    // timing and reference height are used when none are passed.
    const OverlayPainterInputs inputs{.trackPoints = trackPoints};
    // Has to equal gaugeBackgroundOpacity in customSettings().
    const double opacity = 0.4;
    // The expected painter is a function and not an object, so it is built only when its row is
    // reached.
    struct Row {
        std::string id;
        std::function<std::unique_ptr<CanvasPainter>()> expected;
    };
    // The airspeed row converts 100 mph to knots with 0.868976, giving 86.8976. The altitude row
    // expects 1000, the 1200 ft of the snapshot less the 200 ft reference. The gauges that take a
    // compact flag here expect it to be false, since this entry point does not ask for the small
    // form.
    const Row rows[] = {
        {"stopwatch",
         [&] { return std::make_unique<StopwatchOverlayPainter>(defaultOverlayStopwatchData(), 24800.0); }},
        {"textOverlay",
         [&] {
             // 1000, 3000 and 200 are what the dispatch must use when the inputs leave the text
             // timing and height open.
             return std::make_unique<TextOverlayPainter>(TextOverlayData::defaultOverlay(), TextClipTiming{1000, 3000},
                                                         200.0);
         }},
        {"airspeed", [&] { return std::make_unique<AirspeedGaugePainter>(100 * 0.868976, settings, false); }},
        {"attitude", [&] { return std::make_unique<AttitudeGaugePainter>(4, -9, opacity); }},
        {"altitude", [&] { return std::make_unique<AltimeterGaugePainter>(1000, opacity); }},
        {"heading", [&] { return std::make_unique<HeadingGaugePainter>(271, opacity); }},
        {"turnCoordinator", [&] { return std::make_unique<TurnCoordinatorGaugePainter>(3, 0.12, opacity); }},
        {"verticalSpeed", [&] { return std::make_unique<VerticalSpeedGaugePainter>(-350, opacity, false); }},
        {"dirtbikeSpeed",
         [&] { return std::make_unique<DirtbikeSpeedometerPainter>(snapshot, settings->speedometer()); }},
        {"dirtbikeTrip",
         [&] { return std::make_unique<DirtbikeTripGaugePainter>(*snapshot, settings->tripGauge(), trackPoints); }},
        {"dirtbikeEndurance",
         [&] { return std::make_unique<DirtbikeEndurancePainter>(*snapshot, settings->endurance(), trackPoints); }},
        {"trackOutline", [&] { return std::make_unique<TrackOutlinePainter>(trackPoints, *snapshot); }},
        {"dirtbikeAltitudeGraph",
         [&] {
             // Colour, opacity, fill mode, both units and the hidden altitude readout repeat
             // customSettings(), so a value taken from a neighbouring setting would ask for a
             // repaint.
             return std::make_unique<DirtbikeAltitudeGraphPainter>(
                 *snapshot, trackPoints, altitudePoints, 0xFF112233u, 0.3, DirtbikeAltitudeFillMode::solid,
                 DirtbikeAltitudeUnit::meters, SpeedometerUnit::kph, false, true);
         }},
        {"snowDescentRail",
         [&] {
             // The options are read from the same settings by the painter's own helper, so this
             // row proves that the settings reach it, not how each option is derived.
             return std::make_unique<SnowDescentRailPainter>(*snapshot, trackPoints, altitudePoints,
                                                             SnowDescentRailPainter::Options::from(*settings));
         }},
        {"snowDescentRate",
         [&] {
             return std::make_unique<SnowDescentRatePainter>(
                 *snapshot, altitudePoints, SnowVerticalSpeedUnit::metersPerSecond, GaugeMarkingsSide::left);
         }},
        // The stored skin is another one: the slope-line painter is used all the same.
        {"snowSlopeAngle",
         [&] {
             return std::make_unique<SnowSlopeAnglePainter>(*snapshot, trackPoints, altitudePoints, SlopeLineSport::ski,
                                                            true, SpeedometerUnit::kph, 0.2);
         }},
        {"dirtbikeCompass", [&] { return std::make_unique<DirtbikeCompassPainter>(271, 0.6, false); }},
        {"fighterHud", [&] { return std::make_unique<FighterHudPainter>(snapshot, settings); }},
        {"carSpeed", [&] { return std::make_unique<CarSpeedPainter>(snapshot); }},
        {"carGForce",
         [&] {
             // Must equal the drivingGForce of flight(): this painter gets the pair itself, while
             // the other car painters get the whole snapshot.
             return std::make_unique<DrivingGForcePainter>(DrivingGForce{0.3, -0.1});
         }},
        {"lapTimer", [&] { return std::make_unique<LapTimerPainter>(snapshot); }},
        {"acceleration", [&] { return std::make_unique<AccelerationPainter>(snapshot); }},
        {"fourByFourPitch",
         [&] {
             // The pitch, roll and dual rows share one painter class, so the class check cannot
             // tell them apart. Only the mode, seen by the repaint test, does.
             return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                                 FourByFourGaugeMode::pitch);
         }},
        {"fourByFourRoll",
         [&] {
             return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                                 FourByFourGaugeMode::roll);
         }},
        {"fourByFourPitchRoll",
         [&] {
             return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                                 FourByFourGaugeMode::dual);
         }},
    };
    for (const Row& row : rows) {
        const auto painter = painterForOverlay(altitudePoints, settings, row.id, snapshot, inputs);
        // Leaves the test on a missing painter, because typeid on a dereferenced null pointer
        // would throw in the next steps.
        ASSERT_TRUE(painter) << row.id;
        const auto expected = row.expected();
        // typeid looks at the actual class behind the base reference. The repaint test only says
        // something useful between two painters of one class.
        EXPECT_EQ(typeid(*painter), typeid(*expected)) << row.id;
        EXPECT_FALSE(painter->needsRepaint(*expected)) << row.id;
        // Builds a third painter from the same inputs. If the dispatch created its default data
        // anew each time, a painter that compares handles would want to redraw on every frame.
        EXPECT_FALSE(painterForOverlay(altitudePoints, settings, row.id, snapshot, inputs)->needsRepaint(*painter))
            << row.id;
    }
}

TEST(PainterForOverlay, DefaultsAndGivenInputs) {
    // Spells out the default data that the rows above only compare with itself. The single start
    // marker at 0 means that the default stopwatch is running from the beginning.
    const StopwatchOverlayData& stopwatch = *defaultOverlayStopwatchData();
    EXPECT_EQ(stopwatch.design(), StopwatchDesign::compact);
    EXPECT_EQ(stopwatch.precision(), StopwatchPrecision::tenths);
    EXPECT_EQ(stopwatch.accentColor(), 0xFFFFB764u);
    EXPECT_EQ(stopwatch.backgroundOpacity(), 1.0);
    EXPECT_EQ(stopwatch.markers(), (std::vector<StopwatchMarker>{{0.0, StopwatchAction::start, 0.0, false}}));
    EXPECT_EQ(defaultOverlayTextData()->content(), "Your text");
    EXPECT_EQ(defaultOverlayTextData()->presetId(), "clean");

    // Given inputs win over the defaults.
    const auto data = StopwatchOverlayData().copyWith({.design = StopwatchDesign::strip});
    // Settings and snapshot are null: the stopwatch is built from its own inputs and needs
    // neither.
    const auto stopwatchPainter =
        painterForOverlay({}, nullptr, "stopwatch", nullptr, {.stopwatchData = data, .stopwatchTimeMs = 10.0});
    EXPECT_FALSE(stopwatchPainter->needsRepaint(StopwatchOverlayPainter(data, 10.0)));
    // The counterpart of the check above: at the same time but with other data the painter does
    // want a repaint, so the first result is not simply a constant false.
    EXPECT_TRUE(stopwatchPainter->needsRepaint(StopwatchOverlayPainter(defaultOverlayStopwatchData(), 10.0)));

    const auto text = TextOverlayData::defaultOverlay()->copyWith({.content = "Hello"});
    const auto textPainter =
        painterForOverlay({}, nullptr, "textOverlay", nullptr,
                          {.textReferenceHeight = 480.0, .textData = text, .textTiming = TextClipTiming{250, 900}});
    // The cast to a reference throws if another painter was built, which fails the test instead of
    // reading a wrong type.
    const auto& painted = dynamic_cast<const TextOverlayPainter&>(*textPainter);
    EXPECT_EQ(painted.data(), text);
    EXPECT_EQ(painted.timing(), (TextClipTiming{250, 900}));
    EXPECT_EQ(painted.referenceHeight(), 480.0);
}

TEST(AviationGaugePainterFor, ConversionsAndCompact) {
    TelemetrySnapshot value;
    value.speedMph = 100;
    const auto snapshot = std::make_shared<const TelemetrySnapshot>(value);
    const auto airspeed = [&](bool compact) {
        // The plain auto return type copies the gauge. That is needed because the painter behind
        // the reference is destroyed with the temporary at the end of this statement.
        return dynamic_cast<AirspeedGaugePainter&>(*aviationGaugePainterFor(compact, "airspeed", nullptr, snapshot));
    };
    EXPECT_NEAR(airspeed(false).airspeedKnots(), 86.8976, 1e-9);
    EXPECT_TRUE(airspeed(true).compact());
    // The general dispatch always builds the full-size airspeed gauge here; the compact form has
    // to be requested through aviationGaugePainterFor.
    EXPECT_FALSE(dynamic_cast<AirspeedGaugePainter&>(*painterForOverlay({}, nullptr, "airspeed", snapshot)).compact());
    // With null settings the opacity falls back to 1.0, and the compact flag must reach this gauge
    // too.
    EXPECT_FALSE(aviationGaugePainterFor(true, "verticalSpeed", nullptr, snapshot)
                     ->needsRepaint(VerticalSpeedGaugePainter(0, 1.0, true)));

    struct Shown {
        double altitudeFt;
        double referenceFt;
        double shown;
    };
    // The shown altitude is the altitude less the reference, never below 0: 100 - 150 gives 0,
    // while 200 - (-50) gives 250. NaN on either side stays NaN and must not be turned into a
    // believable 0.
    for (const Shown& c : {Shown{100, 150, 0}, Shown{200, -50, 250}, Shown{-0.0, 0, 0}, Shown{0, 0, 0},
                           Shown{kNaN, 0, kNaN}, Shown{500, kNaN, kNaN}}) {
        const double shown = shownAltitudeFt(c.altitudeFt, c.referenceFt);
        // NaN never equals itself, so those cases need a test of their own.
        if (std::isnan(c.shown)) {
            EXPECT_TRUE(std::isnan(shown)) << c.altitudeFt << " " << c.referenceFt;
        } else {
            EXPECT_EQ(shown, c.shown) << c.altitudeFt << " " << c.referenceFt;
            // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately; a
            // negative zero could otherwise end up as "-0" in a text.
            EXPECT_FALSE(std::signbit(shown)) << c.altitudeFt;
        }
    }
    TelemetrySnapshot low;
    low.altitudeFt = 100;
    const auto gauge = aviationGaugePainterFor(false, "altitude",
                                               AviationOverlaySettings().copyWith({.altimeterZeroReferenceFt = 150}),
                                               std::make_shared<const TelemetrySnapshot>(low));
    // 100 ft against a reference of 150 arrives at the painter as 0, so the clamping is applied on
    // the way there and not only in the helper.
    EXPECT_FALSE(gauge->needsRepaint(AltimeterGaugePainter(0.0, 1.0)));
}

TEST(PainterForOverlay, IdsNoPainterDraws) {
    const std::string longId(100000, 'a');
    // Near misses in case or spacing, an empty id and a very long one all give no painter. "map"
    // is among them because no factory is passed. The explicit length 9 keeps the zero byte and
    // the text after it, which a plain literal would cut off at "air".
    for (const std::string& id : {std::string(), std::string("Airspeed"), std::string("stopwatch "),
                                  std::string("compass"), std::string("map"), longId, std::string("air\0speed", 9)}) {
        // The message shows at most 20 characters, so the id of 100000 does not flood the output.
        EXPECT_FALSE(painterForOverlay({}, nullptr, id, nullptr)) << id.substr(0, 20);
        EXPECT_FALSE(aviationGaugePainterFor(false, id, nullptr, nullptr)) << id.substr(0, 20);
        EXPECT_FALSE(isAviationGaugeId(id));
    }
    for (const char* id : {"airspeed", "attitude", "altitude", "heading", "turnCoordinator", "verticalSpeed"}) {
        EXPECT_TRUE(isAviationGaugeId(id)) << id;
    }
}

TEST(PainterForOverlay, MapGoesThroughTheFactoryWithItsInputs) {
    // The inputs carry only a pointer to the factory, so it has to outlive the dispatch calls.
    const MapProbeFactory factory;
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    const auto snapshot = flight();
    const auto trackPoints = track();
    const auto painter =
        painterForOverlay(altitude(), settings, "map", snapshot, {.trackPoints = trackPoints, .mapPainters = &factory});
    const auto& probe = dynamic_cast<const MapProbePainter&>(*painter);
    // No basemap was given, and the factory is still called, with a null one.
    EXPECT_EQ(probe.basemap, nullptr);
    EXPECT_EQ(probe.trackPoints, trackPoints);
    EXPECT_EQ(probe.snapshot, snapshot);
    // Compares with the map part held inside the overlay settings, which is what the factory
    // receives instead of the whole settings object.
    EXPECT_EQ(probe.settings, settings->mapSettings());
    // Without a track, the factory still gets a list (the shared empty one).
    const auto bare = painterForOverlay({}, settings, "map", snapshot, {.mapPainters = &factory});
    // The comparison is with the one shared empty list, so a factory can read the track without a
    // null check.
    EXPECT_EQ(dynamic_cast<const MapProbePainter&>(*bare).trackPoints, emptySharedList<TelemetryTrackPoint>());
}

}  // namespace orvelle
