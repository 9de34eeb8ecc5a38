/*
 * Derives a changed snapshot by copying the whole current one, then replacing the members a change
 * set holds.
 */
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// Members that Changes lacks, such as speedMph, come from the initial copy; a present 0.0 still
// replaces the old value.
TelemetrySnapshot TelemetrySnapshot::copyWith(const Changes& changes) const {
    TelemetrySnapshot copy = *this;
    copy.positionMs = changes.positionMs.value_or(positionMs);
    copy.pitchDeg = changes.pitchDeg.value_or(pitchDeg);
    copy.rollDeg = changes.rollDeg.value_or(rollDeg);
    copy.odometerMiles = changes.odometerMiles.value_or(odometerMiles);
    copy.trackX = changes.trackX.value_or(trackX);
    copy.trackY = changes.trackY.value_or(trackY);
    copy.fourByFourPitchDeg = changes.fourByFourPitchDeg.value_or(fourByFourPitchDeg);
    copy.fourByFourRollDeg = changes.fourByFourRollDeg.value_or(fourByFourRollDeg);
    return copy;
}

}  // namespace orvelle
