#pragma once

#include <string>

#include "core/json.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The repaired telemetry export document: `schemaVersion` 1, `mode` "repaired", `video`, the
// streams with the repaired GPS (the recorded one when the dataset has no repaired data) and
// samples as {cts, value} only, the derived `track`, `headingSeries` and `altitudeProfile` of the
// repaired data, and `repairSummary` (null without one).
Json buildRepairedTelemetryExport(const TelemetryDataset& dataset);

// The document as the file holds it: JSON indented by two spaces.
std::string repairedTelemetryExportText(const TelemetryDataset& dataset);

}  // namespace orvelle
