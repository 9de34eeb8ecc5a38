#pragma once

#include <QString>

#include <optional>

#include "telemetry/model/telemetry_health.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

// What the gauges pane's telemetry notice depends on, read from the studio and telemetry models.
struct GaugesTelemetryFacts {
    bool videoLoaded = false;
    TelemetryLoadStatus status = TelemetryLoadStatus::idle;
    TelemetryDataMode dataMode = TelemetryDataMode::original;
    bool hasRepaired = false;
    bool repairing = false;
    // The loaded dataset's overall health; none without a dataset.
    std::optional<TelemetryDatasetHealthStatus> health;
};

// Whether the gauges pane warns that the clip's telemetry will not drive the gauges: never
// without a video; always after a failed load; with loaded telemetry, when there is no dataset or
// it is unusable, unless the repaired data is in use. Idle and extracting never warn.
bool shouldShowGaugesTelemetryNotice(const GaugesTelemetryFacts& facts);

// The notice's sentence: "no telemetry data" after a failed load, else "no usable telemetry".
QString gaugesTelemetryNoticeText(TelemetryLoadStatus status);

// Whether the notice offers "Repair telemetry": loaded telemetry without repaired data.
bool gaugesNoticeOffersRepair(const GaugesTelemetryFacts& facts);

}  // namespace orvelle
