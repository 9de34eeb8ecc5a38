#pragma once

#include <cstdint>
#include <QString>

#include <memory>
#include <optional>

#include "telemetry/model/telemetry_health.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

// What the header shows about the telemetry: the status pill and the message line. Derived on
// every rebuild of the preview column, never stored.
struct TelemetryStatusView {
    static constexpr uint32_t kExtractingColor = 0xFF38BDF8;
    static constexpr uint32_t kWarningColor = 0xFFF59E0B;
    static constexpr uint32_t kProblemColor = 0xFFEF4444;

    std::optional<TelemetryDatasetHealthStatus> healthStatus;
    bool repairedActive = false;
    std::optional<QString> pillText;
    uint32_t pillColor = kProblemColor;
    bool bannerVisible = false;
    std::optional<QString> bannerMessage;
    bool showViewTelemetry = false;

    bool operator==(const TelemetryStatusView&) const = default;
};

// The view for a load status, the loaded dataset's health (none unless the status is `ready`
// with a dataset), the data mode and whether repaired data exists.
TelemetryStatusView telemetryStatusView(TelemetryLoadStatus status, std::optional<TelemetryDatasetHealthStatus> health,
                                        TelemetryDataMode mode, bool hasRepaired);

// The view of a telemetry model. A dataset's health takes a pass over its streams, so it is kept
// for as long as the model holds the same dataset object. UI thread.
class TelemetryStatusDeriver {
public:
    TelemetryStatusView derive(const TelemetryState& telemetry);

private:
    std::weak_ptr<const TelemetryDataset> dataset_;
    const TelemetryDataset* datasetKey_ = nullptr;
    TelemetryDatasetHealthStatus health_ = TelemetryDatasetHealthStatus::unusable;
};

}  // namespace orvelle
