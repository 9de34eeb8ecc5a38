#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/json.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The datasets parsed from a project's stored GPS telemetry JSON, by GPS asset id: each stored
// document is parsed on its first use and then shared. The owner (the project state) empties it
// whenever it replaces the stored map. Not thread-safe: used on the thread of its owner.
class GpsDatasetCache {
public:
    // The dataset held for `assetId`; else the one parsed from `storedJson` (the asset's stored
    // dataset document, or null when it has none), which is then held. None when there is no
    // stored document or it does not parse; nothing is held then, so the next call tries again.
    std::shared_ptr<const TelemetryDataset> datasetFor(const std::string& assetId,
                                                       const std::shared_ptr<const Json>& storedJson);

    // Holds a dataset already parsed elsewhere (a fresh GPX import).
    void put(const std::string& assetId, std::shared_ptr<const TelemetryDataset> dataset);

    void clear() { datasets_.clear(); }
    bool contains(const std::string& assetId) const { return datasets_.contains(assetId); }

private:
    std::unordered_map<std::string, std::shared_ptr<const TelemetryDataset>> datasets_;
};

}  // namespace orvelle
