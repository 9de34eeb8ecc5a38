/*
 * Builds fixed sample data for previews, each piece as a function-local static that is created on
 * first use and then handed out by reference. The snapshot, the track and both altitude series
 * share one time line ending at 42000, so a change to that moment has to be made in all of them.
 */
#include "overlays/model/overlay_preview_samples.h"

namespace orvelle {

const AviationOverlaySettings::Ptr& overlayPreviewSettings() {
    static const AviationOverlaySettings::Ptr settings = std::make_shared<const AviationOverlaySettings>();
    return settings;
}

// The lambda fills a mutable sample and then copies it into a const object, so nobody can alter it
// once it is shared.
const TelemetrySnapshot::Ptr& overlayPreviewSampleSnapshot() {
    static const TelemetrySnapshot::Ptr snapshot = [] {
        TelemetrySnapshot sample;
        sample.positionMs = 42000;
        // The two speeds are entered separately and must be kept in step by hand: 72 mph is about
        // 116 km/h.
        sample.speedMph = 72;
        sample.speedKmh = 116;
        // Equals the last value of the climbing altitude series, so the readout and the end of
        // that graph agree.
        sample.altitudeFt = 5240;
        sample.pitchDeg = 7;
        sample.rollDeg = -11;
        sample.headingDeg = 138;
        sample.turnRateDegPerSec = 2.4;
        sample.verticalSpeedFpm = 420;
        sample.odometerMiles = 12.4;
        sample.trackX = 48;
        sample.trackY = 30;
        sample.drivingGForce = DrivingGForce{.lateralG = 0.32, .longitudinalG = -0.24};
        sample.accelMagnitudeG = 1.18;
        sample.accelXG = -0.22;
        sample.accelYG = 0.34;
        sample.fourByFourPitchDeg = 9;
        sample.fourByFourRollDeg = -14;
        sample.fourByFourTiltSource = FourByFourTiltSource::grav;
        // 51978 s is 14 h 26 min 18 s.
        sample.timeOfDaySeconds = 51978;
        return std::make_shared<const TelemetrySnapshot>(sample);
    }();
    return snapshot;
}

// The leading number of each row matches the times of the altitude series, and the last one equals
// the snapshot's positionMs.
const TelemetryTrackPoints& overlayPreviewSampleTrack() {
    static const TelemetryTrackPoints track = makeSharedList<TelemetryTrackPoint>({
        {0, 0, 34, 8, 0.25, 0, 39.000305, -106.0},
        {10000, 18, 18, 13, 0.45, 0.2, 39.000162, -105.999792},
        {20000, 38, 32, 19, 0.68, 0.5, 39.000287, -105.999561},
        {30000, 58, 10, 24, 0.86, 0.9, 39.00009, -105.99933},
        {42000, 76, 28, 21, 0.74, 1.2, 39.000251, -105.999122},
    });
    return track;
}

const TelemetryAltitudePoints& overlayPreviewSampleAltitude() {
    static const TelemetryAltitudePoints altitude = makeSharedList<TelemetryAltitudePoint>({
        {0, 4920},
        {10000, 5010},
        {20000, 4970},
        {30000, 5180},
        {42000, 5240},
    });
    return altitude;
}

// Falls at every step, from 5240 to 4988: 252 over 42 s, or 6 per second on average.
const TelemetryAltitudePoints& overlayPreviewSampleDescentAltitude() {
    static const TelemetryAltitudePoints altitude = makeSharedList<TelemetryAltitudePoint>({
        {0, 5240},
        {10000, 5210},
        {20000, 5160},
        {30000, 5090},
        {42000, 4988},
    });
    return altitude;
}

// Both branches return a reference to a static, so a category gets the same object on each call.
const TelemetryAltitudePoints& overlayPreviewSampleAltitudeFor(OverlayCategoryId category) {
    return category == OverlayCategoryId::snowboarding ? overlayPreviewSampleDescentAltitude()
                                                       : overlayPreviewSampleAltitude();
}

}  // namespace orvelle
