/*
 * Turns the telemetry load status, dataset health and data mode into the texts, colours and flags
 * of the header. The free function is a pure mapping of its four arguments. The deriver reads
 * those arguments from the telemetry model and remembers the last dataset's health between calls,
 * so that only a change of dataset costs a new health pass.
 */
#include "workspace/model/telemetry_status_view.h"

namespace orvelle {

TelemetryStatusView telemetryStatusView(TelemetryLoadStatus status, std::optional<TelemetryDatasetHealthStatus> health,
                                        TelemetryDataMode mode, bool hasRepaired) {
    TelemetryStatusView view;
    const bool ready = status == TelemetryLoadStatus::ready;
    // Health passed with another status is dropped, so a value in h below implies ready.
    view.healthStatus = ready ? health : std::nullopt;
    const auto h = view.healthStatus;
    const bool unhealthy = h && *h != TelemetryDatasetHealthStatus::healthy;
    view.repairedActive = ready && hasRepaired && mode == TelemetryDataMode::repaired && unhealthy;
    switch (status) {
        case TelemetryLoadStatus::idle:
            break;
        case TelemetryLoadStatus::extracting:
            view.pillText = QStringLiteral("Extracting telemetry\u2026");
            break;
        case TelemetryLoadStatus::failed:
            view.pillText = QStringLiteral("Telemetry unavailable");
            break;
        case TelemetryLoadStatus::ready:
            // Ready without a health value is not caught here: it falls through to "No usable
            // telemetry", while the banner stays hidden because unhealthy needs a value.
            if (view.repairedActive || h == TelemetryDatasetHealthStatus::healthy) {
                break;
            }
            view.pillText = h == TelemetryDatasetHealthStatus::warning ? QStringLiteral("Telemetry issue")
                                                                       : QStringLiteral("No usable telemetry");
            break;
    }
    view.pillColor = status == TelemetryLoadStatus::extracting    ? TelemetryStatusView::kExtractingColor
                     : h == TelemetryDatasetHealthStatus::warning ? TelemetryStatusView::kWarningColor
                                                                  : TelemetryStatusView::kProblemColor;
    // Active repaired data keeps the banner up to say so, but showViewTelemetry goes off.
    view.bannerVisible = view.repairedActive || (ready && unhealthy) || status == TelemetryLoadStatus::failed;
    view.showViewTelemetry = ready && unhealthy && !view.repairedActive;
    std::optional<QString> message;
    if (h == TelemetryDatasetHealthStatus::warning) {
        message = QStringLiteral("This video file has telemetry problems. Some overlays may not work.");
    } else if (h == TelemetryDatasetHealthStatus::unusable) {
        message = QStringLiteral("This video file has no usable telemetry data.");
    } else if (status == TelemetryLoadStatus::failed) {
        message = QStringLiteral("This video file does not contain any telemetry data.");
    }
    if (view.repairedActive) {
        view.bannerMessage = QStringLiteral("Telemetry repaired and active.");
    } else if (mode == TelemetryDataMode::repaired && hasRepaired) {
        // Reached only when repairedActive is false, so an unhealthy ready dataset never gets
        // here; the message appended can only be the one for a failed load.
        view.bannerMessage = message ? QStringLiteral("Repaired telemetry active. ") + *message
                                     : QStringLiteral("Repaired telemetry active.");
    } else {
        view.bannerMessage = message;
    }
    return view;
}

TelemetryStatusView TelemetryStatusDeriver::derive(const TelemetryState& telemetry) {
    std::optional<TelemetryDatasetHealthStatus> health;
    const TelemetryDatasetPtr& dataset = telemetry.dataset();
    if (telemetry.status() == TelemetryLoadStatus::ready && dataset) {
        // A new dataset may be allocated at the address of a freed one. The weak pointer then
        // locks to null, which differs from the new dataset, and the health is computed again.
        // Holding it weakly also avoids keeping an old dataset alive.
        if (dataset.get() != datasetKey_ || dataset_.lock() != dataset) {
            dataset_ = dataset;
            datasetKey_ = dataset.get();
            health_ = healthSummary(*dataset).status;
        }
        health = health_;
    }
    return telemetryStatusView(telemetry.status(), health, telemetry.dataMode(), telemetry.hasRepaired());
}

}  // namespace orvelle
