/*
 * Decides whether the gauges pane warns about telemetry, with which sentence, and whether it
 * offers a repair. The three answers are computed separately from the same facts, so the caller
 * combines them.
 */
#include "editors/model/gauges_telemetry_notice.h"

namespace orvelle {

bool shouldShowGaugesTelemetryNotice(const GaugesTelemetryFacts& facts) {
    if (!facts.videoLoaded) {
        return false;
    }
    if (facts.status == TelemetryLoadStatus::failed) {
        return true;
    }
    if (facts.status != TelemetryLoadStatus::ready) {
        return false;
    }
    // Comes before the health test, so repaired data in use silences the warning even when the
    // dataset's health is unusable.
    if (facts.dataMode == TelemetryDataMode::repaired && facts.hasRepaired) {
        return false;
    }
    return !facts.health || *facts.health == TelemetryDatasetHealthStatus::unusable;
}

QString gaugesTelemetryNoticeText(TelemetryLoadStatus status) {
    return status == TelemetryLoadStatus::failed
               ? QStringLiteral(
                     "This clip has no telemetry data, so telemetry gauges won't have data. Stopwatch "
                     "still works.")
               : QStringLiteral(
                     "This clip has no usable telemetry, so telemetry gauges won't have data. Stopwatch "
                     "still works.");
}

bool gaugesNoticeOffersRepair(const GaugesTelemetryFacts& facts) {
    // Health and data mode play no part here, and a failed load gets no offer because its status
    // is not ready.
    return facts.status == TelemetryLoadStatus::ready && !facts.hasRepaired;
}

}  // namespace orvelle
