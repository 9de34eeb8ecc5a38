/*
 * Keeps one parsed dataset per asset id, so repeated requests share one object.
 */
#include "telemetry/model/gps_dataset_cache.h"

#include <exception>

namespace orvelle {

std::shared_ptr<const TelemetryDataset> GpsDatasetCache::datasetFor(const std::string& assetId,
                                                                    const std::shared_ptr<const Json>& storedJson) {
    // What is held wins: `storedJson` is not looked at, even if it has changed since.
    if (const auto held = datasets_.find(assetId); held != datasets_.end()) {
        return held->second;
    }
    if (!storedJson) {
        return nullptr;
    }
    try {
        auto dataset = TelemetryDataset::fromJson(*storedJson);
        if (dataset) {
            datasets_[assetId] = dataset;
        }
        return dataset;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void GpsDatasetCache::put(const std::string& assetId, std::shared_ptr<const TelemetryDataset> dataset) {
    if (dataset) {
        // Replaces what was held; views that share the old dataset keep it alive.
        datasets_[assetId] = std::move(dataset);
    } else {
        // Putting null forgets the asset, so the next request parses its stored document.
        datasets_.erase(assetId);
    }
}

}  // namespace orvelle
