/*
 * Picks a painter class by comparing the overlay id with a chain of literals, and unpacks from the
 * snapshot, the settings and the optional inputs what that painter's constructor takes.
 * painterForOverlay first swaps null inputs for shared defaults, so its branches can dereference
 * them without further checks. Aviation ids go on to aviationGaugePainterFor, which repeats the
 * swap because it can also be called directly. An id that matches no branch falls through to null.
 */
#include "overlays/paint/overlay_painter_dispatch.h"

#include <cmath>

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

namespace orvelle {

namespace {

// Stand-ins for required inputs a caller left null. Function-local statics: built once, on
// whichever thread asks first, and immutable after that.
const TelemetrySnapshot::Ptr& emptySnapshot() {
    static const TelemetrySnapshot::Ptr snapshot = std::make_shared<const TelemetrySnapshot>();
    return snapshot;
}

const AviationOverlaySettings::Ptr& defaultSettings() {
    static const AviationOverlaySettings::Ptr settings = std::make_shared<const AviationOverlaySettings>();
    return settings;
}

// The result is a reference, either to the caller's list or to the shared empty one, so it must
// not be used once the list passed in is gone.
template <typename T>
const SharedList<T>& listOrEmpty(const SharedList<T>& list) {
    return list ? list : emptySharedList<T>();
}

}  // namespace

// Built through copyWith because the class has no public setters. The look repeats the class's own
// defaults; the added marker is what makes the stopwatch run. Read at kDefaultStopwatchTimeMs
// (24800), the start at 0 gives 24800 ms, which formats as 00:24.8. The marker's elapsedMs and
// running have no effect here, as only a restore reads them.
const StopwatchOverlayData::Ptr& defaultOverlayStopwatchData() {
    static const StopwatchOverlayData::Ptr data = StopwatchOverlayData().copyWith({
        .accentColor = 0xFFFFB764u,
        .backgroundOpacity = 1.0,
        .design = StopwatchDesign::compact,
        .markers =
            std::vector<StopwatchMarker>{
                {.timeMs = 0.0, .action = StopwatchAction::start, .elapsedMs = 0.0, .running = false}},
        .precision = StopwatchPrecision::tenths,
    });
    return data;
}

// The static keeps the pointer from the first call, so later calls hand out the same object.
const TextOverlayData::Ptr& defaultOverlayTextData() {
    static const TextOverlayData::Ptr data = TextOverlayData::defaultOverlay();
    return data;
}

// Must list the same ids as the branches of aviationGaugePainterFor. An id added only here would
// get null from painterForOverlay, and one added only there would not be reached through it.
bool isAviationGaugeId(std::string_view id) {
    return id == "airspeed" || id == "attitude" || id == "altitude" || id == "heading" || id == "turnCoordinator" ||
           id == "verticalSpeed";
}

double shownAltitudeFt(double altitudeFt, double zeroReferenceFt) {
    const double above = altitudeFt - zeroReferenceFt;
    // NaN needs its own test: it fails the comparison below and would otherwise show as a
    // believable altitude of 0.
    if (std::isnan(above)) {
        return above;
    }
    // With a reference of 200, an altitude of 1200 shows 1000; with a reference of 1500 it shows
    // 0. The strict comparison also turns -0 into plain 0.
    return above > 0.0 ? above : 0.0;
}

std::unique_ptr<CanvasPainter> aviationGaugePainterFor(bool compact, std::string_view overlayId,
                                                       const AviationOverlaySettings::Ptr& settingsIn,
                                                       const TelemetrySnapshot::Ptr& snapshotIn) {
    // Binds a reference to whichever pointer applies, so no shared count changes. The default is a
    // static and outlives the call.
    const AviationOverlaySettings::Ptr& settings = settingsIn ? settingsIn : defaultSettings();
    const TelemetrySnapshot& snapshot = snapshotIn ? *snapshotIn : *emptySnapshot();
    // Shared by every instrument except airspeed, which is given the whole settings object
    // instead.
    const double opacity = settings->gaugeBackgroundOpacity();
    if (overlayId == "airspeed") {
        // The snapshot holds mph while the gauge takes knots: 100 mph is passed as 86.8976.
        return std::make_unique<AirspeedGaugePainter>(snapshot.speedMph * kKnotsPerMph, settings, compact);
    }
    if (overlayId == "attitude") {
        return std::make_unique<AttitudeGaugePainter>(snapshot.pitchDeg, snapshot.rollDeg, opacity);
    }
    if (overlayId == "altitude") {
        // The zero reference is taken off here, so the painter receives a height that is never
        // below 0, though it may be NaN.
        return std::make_unique<AltimeterGaugePainter>(
            shownAltitudeFt(snapshot.altitudeFt, settings->altimeterZeroReferenceFt()), opacity);
    }
    if (overlayId == "heading") {
        return std::make_unique<HeadingGaugePainter>(snapshot.headingDeg, opacity);
    }
    if (overlayId == "turnCoordinator") {
        return std::make_unique<TurnCoordinatorGaugePainter>(snapshot.turnRateDegPerSec, snapshot.accelXG, opacity);
    }
    if (overlayId == "verticalSpeed") {
        return std::make_unique<VerticalSpeedGaugePainter>(snapshot.verticalSpeedFpm, opacity, compact);
    }
    return nullptr;
}

std::unique_ptr<CanvasPainter> painterForOverlay(const TelemetryAltitudePoints& altitudePointsIn,
                                                 const AviationOverlaySettings::Ptr& settingsIn, std::string_view id,
                                                 const TelemetrySnapshot::Ptr& snapshotIn,
                                                 const OverlayPainterInputs& inputs) {
    // Both fallbacks come before the id tests because nearly every branch reads through these
    // pointers. Neither is null from here on.
    const AviationOverlaySettings::Ptr& settings = settingsIn ? settingsIn : defaultSettings();
    const TelemetrySnapshot::Ptr& snapshot = snapshotIn ? snapshotIn : emptySnapshot();
    const TelemetryAltitudePoints& altitudePoints = listOrEmpty(altitudePointsIn);
    // The same guarantee for the track: painters receive an empty list, not a null one, when the
    // caller has no points.
    const TelemetryTrackPoints& trackPoints = listOrEmpty(inputs.trackPoints);

    if (id == "stopwatch") {
        // A null pointer takes the default, but data with an empty marker list is used as it is
        // and reads as stopped at 0. Likewise value_or replaces only an absent time, so an
        // explicit 0.0 is kept.
        return std::make_unique<StopwatchOverlayPainter>(
            inputs.stopwatchData ? inputs.stopwatchData : defaultOverlayStopwatchData(),
            inputs.stopwatchTimeMs.value_or(kDefaultStopwatchTimeMs));
    }
    if (id == "textOverlay") {
        // Each of the three inputs falls back on its own, so a caller may give the text and leave
        // out its timing or reference height.
        return std::make_unique<TextOverlayPainter>(inputs.textData ? inputs.textData : defaultOverlayTextData(),
                                                    inputs.textTiming.value_or(kDefaultTextTiming),
                                                    inputs.textReferenceHeight.value_or(kDefaultTextReferenceHeight));
    }
    if (isAviationGaugeId(id)) {
        // Compact is fixed to false on this route; a caller that wants the compact look has to
        // call aviationGaugePainterFor itself.
        return aviationGaugePainterFor(false, id, settings, snapshot);
    }
    if (id == "map") {
        // The factory is a plain pointer that this code does not own; it has to stay valid for the
        // length of this call. The basemap is not checked and reaches the factory even when it is
        // null.
        if (!inputs.mapPainters) {
            return nullptr;
        }
        return inputs.mapPainters->makeMapOverlayPainter(inputs.mapBasemap, trackPoints, snapshot,
                                                         settings->mapSettings());
    }
    if (id == "dirtbikeSpeed") {
        return std::make_unique<DirtbikeSpeedometerPainter>(snapshot, settings->speedometer());
    }
    if (id == "dirtbikeTrip") {
        return std::make_unique<DirtbikeTripGaugePainter>(*snapshot, settings->tripGauge(), trackPoints);
    }
    if (id == "dirtbikeEndurance") {
        return std::make_unique<DirtbikeEndurancePainter>(*snapshot, settings->endurance(), trackPoints);
    }
    if (id == "trackOutline") {
        return std::make_unique<TrackOutlinePainter>(trackPoints, *snapshot);
    }
    if (id == "dirtbikeAltitudeGraph") {
        // The last four settings go altitude before speed twice over: first the two units, then
        // the two readout switches. Keep that order when changing the list.
        return std::make_unique<DirtbikeAltitudeGraphPainter>(
            *snapshot, trackPoints, altitudePoints, settings->dirtbikeAltitudeFillColor(),
            settings->dirtbikeAltitudeFillOpacity(), settings->dirtbikeAltitudeFillMode(),
            settings->dirtbikeAltitudeUnit(), settings->dirtbikeAltitudeSpeedUnit(),
            settings->dirtbikeAltitudeShowAltitudeReadout(), settings->dirtbikeAltitudeShowSpeedReadout());
    }
    if (id == "snowDescentRail") {
        return std::make_unique<SnowDescentRailPainter>(*snapshot, trackPoints, altitudePoints,
                                                        SnowDescentRailPainter::Options::from(*settings));
    }
    if (id == "snowDescentRate") {
        return std::make_unique<SnowDescentRatePainter>(*snapshot, altitudePoints, settings->snowDescentRateUnit(),
                                                        settings->snowDescentRateReadoutsSide());
    }
    if (id == "snowSlopeAngle") {
        // The painter draws the slope-line skin only, whatever skin the settings name.
        const SnowSlopeAngleSettings& slope = *settings->snowSlopeAngle();
        return std::make_unique<SnowSlopeAnglePainter>(*snapshot, trackPoints, altitudePoints, slope.sport(),
                                                       slope.showSpeedReadout(), slope.speedUnit(),
                                                       slope.sprayIntensity());
    }
    if (id == "dirtbikeCompass") {
        // Heading is the one telemetry value handed over, so other changes in the snapshot make no
        // difference to this painter's inputs.
        return std::make_unique<DirtbikeCompassPainter>(snapshot->headingDeg,
                                                        settings->dirtbikeCompassBackgroundOpacity(),
                                                        settings->showDirtbikeCompassDigitalReadout());
    }
    if (id == "fighterHud") {
        return std::make_unique<FighterHudPainter>(snapshot, settings);
    }
    if (id == "carSpeed") {
        return std::make_unique<CarSpeedPainter>(snapshot);
    }
    if (id == "carGForce") {
        return std::make_unique<DrivingGForcePainter>(snapshot->drivingGForce);
    }
    if (id == "lapTimer") {
        return std::make_unique<LapTimerPainter>(snapshot);
    }
    if (id == "acceleration") {
        return std::make_unique<AccelerationPainter>(snapshot);
    }
    // The three tilt ids share one painter class and one settings group, and differ only in the
    // mode passed.
    if (id == "fourByFourPitch") {
        return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                            FourByFourGaugeMode::pitch);
    }
    if (id == "fourByFourRoll") {
        return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                            FourByFourGaugeMode::roll);
    }
    // The two-in-one tilt gauge: no catalogue entry, but an id the dispatch accepts.
    if (id == "fourByFourPitchRoll") {
        return std::make_unique<FourByFourPitchRollPainter>(snapshot, settings->fourByFourTilt(),
                                                            FourByFourGaugeMode::dual);
    }
    // Reached by unknown and empty ids, and by ids that differ only in letter case. Callers must
    // test for null before painting.
    return nullptr;
}

}  // namespace orvelle
