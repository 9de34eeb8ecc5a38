/*
 * Checks, painter class by painter class, when a new painter must be drawn again after an old one.
 * Inputs are built once at the top of the test, some of them twice with equal content, so that a
 * pair of painters can hold either the very same object or an equal one at another address. Small
 * factory lambdas fix the arguments that do not matter and expose the ones a case varies. The
 * resulting pairs go into one table with the expected answer, and a single loop at the end asks
 * needsRepaint for each.
 */
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/paint/teleprompter_focus_painter.h"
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
#include "painters/paint/map_overlay_preview_painter.h"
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

// Starts from one fixed set of readings and lets the caller alter it, so two results differ only
// in what the change touched. The parameter is a plain function pointer, which means a lambda
// passed here cannot capture anything.
TelemetrySnapshot snapshotWith(void (*change)(TelemetrySnapshot&)) {
    TelemetrySnapshot value;
    value.positionMs = 1000;
    value.speedMph = 30;
    value.speedKmh = 48;
    value.altitudeFt = 900;
    value.headingDeg = 45;
    value.fourByFourPitchDeg = 0.0;
    value.fourByFourRollDeg = 3;
    // A null change is allowed and gives the unaltered readings, which is how the test gets its
    // base.
    if (change) {
        change(value);
    }
    return value;
}

// Each call makes its own allocation, so two calls with the same value give equal contents behind
// different pointers. The identity cases depend on that.
TelemetrySnapshot::Ptr shared(const TelemetrySnapshot& value) {
    return std::make_shared<const TelemetrySnapshot>(value);
}

// One row of the table. Holding both painters by their base class lets a row pair two different
// classes, as the last one does.
struct Case {
    std::string name;
    // The painter that needsRepaint is called on, standing for the new state.
    std::shared_ptr<const CanvasPainter> current;
    // The painter handed to that call as the argument, standing for what was drawn before.
    std::shared_ptr<const CanvasPainter> previous;
    bool repaint;
};

}  // namespace

// Every painter class once per comparison kind it uses: identity (an equal object built anew is a
// change), numbers (−0 equals 0, NaN never equals), optional values (absent equals absent), and
// the fields a class leaves out.
TEST(RepaintRules, EveryPainterClass) {
    const auto base = snapshotWith(nullptr);
    const auto snapshot = shared(base);
    // Same readings as snapshot at another address. A painter that compares the pointer reports a
    // change between the two, while one that compares fields would not.
    const auto equalSnapshot = shared(base);
    const auto settings = std::make_shared<const AviationOverlaySettings>();
    // Both settings objects are default constructed, so they differ in address alone.
    const auto equalSettings = std::make_shared<const AviationOverlaySettings>();
    // Two points are the least that let a case change an earlier point while the last one, and the
    // length, stay as they are.
    const auto track =
        makeSharedList<TelemetryTrackPoint>({{0, 0, 0, 5, 0.1, 0, 0, 0}, {1000, 4, 2, 6, 0.2, 0.1, 0, 0}});
    // Copies the points into a second list, equal in content to track but a separate object.
    const auto equalTrack = makeSharedList(*track);
    const auto altitude = makeSharedList<TelemetryAltitudePoint>({{0, 800}, {1000, 900}});
    const auto equalAltitude = makeSharedList(*altitude);
    const auto stopwatch = std::make_shared<const StopwatchOverlayData>();
    const auto text = TextOverlayData::defaultOverlay();
    // Taken once and handed to every painter that needs it, so the tilt and speedometer settings
    // cannot be the reason for a repaint in those rows.
    const auto tilt = settings->fourByFourTilt();
    const auto speedometer = settings->speedometer();
    // Leaves open only the inputs the rows vary. Both sides of a row get the same colour, fill
    // mode, units and flags, so a reported change must come from the snapshot, a list or the
    // opacity.
    const auto graph = [&](const TelemetrySnapshot& at, const TelemetryTrackPoints& t, const TelemetryAltitudePoints& a,
                           double fillOpacity) {
        return std::make_shared<DirtbikeAltitudeGraphPainter>(
            at, t, a, 0xFF22D3EEu, fillOpacity, DirtbikeAltitudeFillMode::speedGradient, DirtbikeAltitudeUnit::feet,
            SpeedometerUnit::mph, true, true);
    };
    // The track and altitude lists are captured, so both sides of a row hold the same ones and
    // only the snapshot or the intensity can differ. The other options keep their defaults.
    const auto rail = [&](const TelemetrySnapshot& at, double intensity) {
        SnowDescentRailPainter::Options options;
        options.visualIntensity = intensity;
        return std::make_shared<SnowDescentRailPainter>(at, track, altitude, options);
    };
    const auto rate = [&](const TelemetrySnapshot& at, const TelemetryAltitudePoints& a) {
        return std::make_shared<SnowDescentRatePainter>(at, a, SnowVerticalSpeedUnit::feetPerSecond,
                                                        GaugeMarkingsSide::right);
    };
    // Varies the snapshot and the last argument only: 0.6 against 0.5 must repaint, while a new
    // altitudeFt in the snapshot must not.
    const auto slope = [&](const TelemetrySnapshot& at, double spray) {
        return std::make_shared<SnowSlopeAnglePainter>(at, track, altitude, SlopeLineSport::snowboard, false,
                                                       SpeedometerUnit::mph, spray);
    };
    // Takes the snapshot as a pointer so that a row can pass a new object. With a pitch of -0.0 in
    // place of 0.0 the row still expects no repaint, which rules out comparing the pointers.
    const auto fourByFour = [&](const TelemetrySnapshot::Ptr& at, FourByFourGaugeMode mode) {
        return std::make_shared<FourByFourPitchRollPainter>(at, tilt, mode);
    };
    // Track lists of equal length whose last points differ in one field.
    const auto lastChanged = [&](void (*change)(TelemetryTrackPoint&)) {
        // Works on a copy, because the other rows still need track unaltered. Calling back()
        // relies on track having at least one point.
        auto points = *track;
        change(points.back());
        return makeSharedList(std::move(points));
    };
    // Tells two painters apart: the trip rows expect this change to be ignored, the endurance rows
    // expect it to repaint.
    const auto lastSpeed = lastChanged([](TelemetryTrackPoint& p) { p.speedMps += 1; });
    const auto lastOdometer = lastChanged([](TelemetryTrackPoint& p) { p.odometerMiles += 0.01; });
    const auto lastTime = lastChanged([](TelemetryTrackPoint& p) { p.ctsMs += 1; });
    // Length and last point match track, so a painter that looks only at those two reports no
    // change. Both the trip and the endurance rows expect that.
    const auto firstOdometer = [&] {
        auto points = *track;
        points.front().odometerMiles = 5;
        return makeSharedList(std::move(points));
    }();
    // Repeats the last point, giving three points against two with the same end. Only the length
    // can reveal the difference.
    const auto longer = [&] {
        auto points = *track;
        points.push_back(points.back());
        return makeSharedList(std::move(points));
    }();
    // Paired with a null list in the table: for the trip gauge, no points and no list must count
    // as the same.
    const auto empty = emptySharedList<TelemetryTrackPoint>();
    // The tripGauge() settings are fetched again for each painter, so the rows that expect no
    // repaint also need two fetches to compare as unchanged.
    const auto trip = [&](const TelemetryTrackPoints& t) {
        return std::make_shared<DirtbikeTripGaugePainter>(base, settings->tripGauge(), t);
    };
    // Built like trip. One row goes around this lambda to pass freshly made endurance settings,
    // and there a repaint is expected.
    const auto endurance = [&](const TelemetryTrackPoints& t) {
        return std::make_shared<DirtbikeEndurancePainter>(base, settings->endurance(), t);
    };
    // The clip timing is the same for every text painter, which leaves the data and the reference
    // height to vary.
    const auto textPainter = [&](const TextOverlayData::Ptr& data, double referenceHeight) {
        return std::make_shared<TextOverlayPainter>(data, TextClipTiming{1000, 3000}, referenceHeight);
    };

    // Each row gives the new painter first and the old one second, so "g-force absent then zero"
    // has the zero reading in front. Rows come in contrasting pairs where a class ignores some
    // input: a changed speedKmh repaints the descent rail, a changed headingDeg does not. A second
    // defaultOverlay() must count as unchanged for the text painter, whereas a second
    // StopwatchOverlayData must count as a change for the stopwatch. When a painter starts or
    // stops using a field, its rows here have to follow.
    const Case cases[] = {
        {"airspeed same", std::make_shared<AirspeedGaugePainter>(80, settings, false),
         std::make_shared<AirspeedGaugePainter>(80, settings, false), false},
        {"airspeed equal settings", std::make_shared<AirspeedGaugePainter>(80, equalSettings, false),
         std::make_shared<AirspeedGaugePainter>(80, settings, false), true},
        {"attitude -0", std::make_shared<AttitudeGaugePainter>(-0.0, 1, 1),
         std::make_shared<AttitudeGaugePainter>(0.0, 1, 1), false},
        {"altimeter NaN", std::make_shared<AltimeterGaugePainter>(kNaN, 1),
         std::make_shared<AltimeterGaugePainter>(kNaN, 1), true},
        {"turn coordinator lateral", std::make_shared<TurnCoordinatorGaugePainter>(1, 0.2, 1),
         std::make_shared<TurnCoordinatorGaugePainter>(1, 0.1, 1), true},
        {"heading NaN", std::make_shared<HeadingGaugePainter>(kNaN, 1), std::make_shared<HeadingGaugePainter>(kNaN, 1),
         true},
        {"vertical speed compact", std::make_shared<VerticalSpeedGaugePainter>(0, 1, true),
         std::make_shared<VerticalSpeedGaugePainter>(0, 1, false), true},
        {"g-force both absent", std::make_shared<DrivingGForcePainter>(std::nullopt),
         std::make_shared<DrivingGForcePainter>(std::nullopt), false},
        {"g-force absent then zero", std::make_shared<DrivingGForcePainter>(DrivingGForce{0, 0}),
         std::make_shared<DrivingGForcePainter>(std::nullopt), true},
        {"g-force -0", std::make_shared<DrivingGForcePainter>(DrivingGForce{-0.0, 0}),
         std::make_shared<DrivingGForcePainter>(DrivingGForce{0, 0}), false},
        {"map preview", std::make_shared<MapOverlayPreviewPainter>(), std::make_shared<MapOverlayPreviewPainter>(),
         false},
        {"track outline speed only",
         std::make_shared<TrackOutlinePainter>(track, snapshotWith([](TelemetrySnapshot& s) { s.speedMph = 99; })),
         std::make_shared<TrackOutlinePainter>(track, base), false},
        {"track outline equal track", std::make_shared<TrackOutlinePainter>(equalTrack, base),
         std::make_shared<TrackOutlinePainter>(track, base), true},
        {"altitude graph heading only",
         graph(snapshotWith([](TelemetrySnapshot& s) { s.headingDeg = 200; }), track, altitude, 0.4),
         graph(base, track, altitude, 0.4), false},
        {"altitude graph equal altitude list", graph(base, track, equalAltitude, 0.4),
         graph(base, track, altitude, 0.4), true},
        {"altitude graph fill opacity NaN", graph(base, track, altitude, kNaN), graph(base, track, altitude, kNaN),
         true},
        {"descent rail km/h", rail(snapshotWith([](TelemetrySnapshot& s) { s.speedKmh = 50; }), 0.5), rail(base, 0.5),
         true},
        {"descent rail heading only", rail(snapshotWith([](TelemetrySnapshot& s) { s.headingDeg = 1; }), 0.5),
         rail(base, 0.5), false},
        {"descent rate speed only", rate(snapshotWith([](TelemetrySnapshot& s) { s.speedMph = 1; }), altitude),
         rate(base, altitude), false},
        {"descent rate equal altitude list", rate(base, equalAltitude), rate(base, altitude), true},
        {"slope angle altitude only", slope(snapshotWith([](TelemetrySnapshot& s) { s.altitudeFt = 1; }), 0.5),
         slope(base, 0.5), false},
        {"slope angle spray", slope(base, 0.6), slope(base, 0.5), true},
        {"compass opacity", std::make_shared<DirtbikeCompassPainter>(45, 0.3, true),
         std::make_shared<DirtbikeCompassPainter>(45, 0.25, true), true},
        {"fighter same", std::make_shared<FighterHudPainter>(snapshot, settings),
         std::make_shared<FighterHudPainter>(snapshot, settings), false},
        {"fighter equal snapshot", std::make_shared<FighterHudPainter>(equalSnapshot, settings),
         std::make_shared<FighterHudPainter>(snapshot, settings), true},
        {"car speed equal snapshot", std::make_shared<CarSpeedPainter>(equalSnapshot),
         std::make_shared<CarSpeedPainter>(snapshot), true},
        {"lap timer same", std::make_shared<LapTimerPainter>(snapshot), std::make_shared<LapTimerPainter>(snapshot),
         false},
        {"acceleration equal snapshot", std::make_shared<AccelerationPainter>(equalSnapshot),
         std::make_shared<AccelerationPainter>(snapshot), true},
        {"tilt -0 in a new snapshot",
         fourByFour(shared(snapshotWith([](TelemetrySnapshot& s) { s.fourByFourPitchDeg = -0.0; })),
                    FourByFourGaugeMode::dual),
         fourByFour(snapshot, FourByFourGaugeMode::dual), false},
        {"tilt mode", fourByFour(snapshot, FourByFourGaugeMode::roll), fourByFour(snapshot, FourByFourGaugeMode::pitch),
         true},
        {"speedometer same", std::make_shared<DirtbikeSpeedometerPainter>(snapshot, speedometer),
         std::make_shared<DirtbikeSpeedometerPainter>(snapshot, speedometer), false},
        {"speedometer equal snapshot", std::make_shared<DirtbikeSpeedometerPainter>(equalSnapshot, speedometer),
         std::make_shared<DirtbikeSpeedometerPainter>(snapshot, speedometer), true},
        {"trip last speed only", trip(lastSpeed), trip(track), false},
        {"trip last odometer", trip(lastOdometer), trip(track), true},
        {"trip last time", trip(lastTime), trip(track), true},
        {"trip earlier point only", trip(firstOdometer), trip(track), false},
        {"trip longer", trip(longer), trip(track), true},
        {"trip both empty", trip(empty), trip(nullptr), false},
        {"endurance last speed", endurance(lastSpeed), endurance(track), true},
        {"endurance earlier point only", endurance(firstOdometer), endurance(track), false},
        {"endurance equal settings",
         std::make_shared<DirtbikeEndurancePainter>(base, std::make_shared<const DirtbikeEnduranceSettings>(), track),
         endurance(track), true},
        {"stopwatch equal data",
         std::make_shared<StopwatchOverlayPainter>(std::make_shared<const StopwatchOverlayData>(), 5),
         std::make_shared<StopwatchOverlayPainter>(stopwatch, 5), true},
        {"stopwatch NaN time", std::make_shared<StopwatchOverlayPainter>(stopwatch, kNaN),
         std::make_shared<StopwatchOverlayPainter>(stopwatch, kNaN), true},
        {"text equal data", textPainter(TextOverlayData::defaultOverlay(), 200), textPainter(text, 200), false},
        {"text reference height", textPainter(text, 201), textPainter(text, 200), true},
        {"teleprompter", std::make_shared<TeleprompterFocusPainter>(), std::make_shared<TeleprompterFocusPainter>(),
         false},
        {"class change", std::make_shared<LapTimerPainter>(snapshot), std::make_shared<CarSpeedPainter>(snapshot),
         true},
    };
    // EXPECT_EQ does not stop at a mismatch, so one run reports every wrong row, each by its name.
    // The previous painter may be of another class, as in the last row, so needsRepaint has to
    // settle the type before it compares any fields.
    for (const Case& c : cases) {
        EXPECT_EQ(c.current->needsRepaint(*c.previous), c.repaint) << c.name;
    }
}

}  // namespace orvelle
