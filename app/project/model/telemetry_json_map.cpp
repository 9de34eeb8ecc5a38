/*
 * Keeps telemetry entries in a vector searched by id from the front, so document order survives
 * and a lookup costs one pass. Entries point at immutable telemetry, so changing one means putting
 * a new pointer in its slot, and copies of the map that share the old object do not notice. JSON
 * comes in through fromJson as documents; withDatasetsRead later adds the parsed form beside them,
 * and toJson writes entries back in the same order.
 */
#include "project/model/telemetry_json_map.h"

#include <algorithm>
#include <exception>

#include "core/json_read.h"

namespace orvelle {

std::shared_ptr<const AssetTelemetry> TelemetryJsonMap::find(const std::string& assetId) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == assetId; });
    // Null also comes back for an entry stored with a null pointer; assetIds still lists such an
    // id.
    return found == entries_.end() ? nullptr : found->second;
}

void TelemetryJsonMap::set(const std::string& assetId, std::shared_ptr<const AssetTelemetry> telemetry) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == assetId; });
    if (found != entries_.end()) {
        found->second = std::move(telemetry);
    } else {
        entries_.emplace_back(assetId, std::move(telemetry));
    }
}

void TelemetryJsonMap::set(const std::string& assetId, std::shared_ptr<const Json> document) {
    set(assetId, std::make_shared<const AssetTelemetry>(std::move(document)));
}

void TelemetryJsonMap::set(const std::string& assetId, std::shared_ptr<const TelemetryDataset> dataset) {
    set(assetId, std::make_shared<const AssetTelemetry>(std::move(dataset)));
}

std::set<std::string> TelemetryJsonMap::assetIds() const {
    std::set<std::string> ids;
    for (const auto& [assetId, telemetry] : entries_) {
        ids.insert(assetId);
    }
    return ids;
}

bool TelemetryJsonMap::erase(const std::string& assetId) {
    const auto count = std::erase_if(entries_, [&](const Entry& entry) { return entry.first == assetId; });
    return count > 0;
}

TelemetryJsonMap TelemetryJsonMap::fromJson(const Json& value) {
    TelemetryJsonMap map;
    for (auto& [assetId, telemetry] : jsonMapsByKey(value)) {
        map.entries_.emplace_back(
            assetId, std::make_shared<const AssetTelemetry>(std::make_shared<const Json>(std::move(telemetry))));
    }
    return map;
}

Json TelemetryJsonMap::toJson() const {
    Json json = Json::object();
    for (const auto& [assetId, telemetry] : entries_) {
        // A null entry is written as an empty object, so its key is kept.
        json[assetId] = telemetry ? telemetry->toJson() : Json::object();
    }
    return json;
}

TelemetryJsonMap TelemetryJsonMap::withDatasetsRead() const {
    TelemetryJsonMap read = *this;
    for (auto& [assetId, telemetry] : read.entries_) {
        // Skips null entries, those already parsed and those with no document, so the dereference
        // below has something to read.
        if (!telemetry || telemetry->dataset() || !telemetry->document()) {
            continue;
        }
        try {
            telemetry = std::make_shared<const AssetTelemetry>(telemetry->document(),
                                                               TelemetryDataset::fromJson(*telemetry->document()));
        } catch (const std::exception&) {
            // Unreadable telemetry is no telemetry; its document is still saved as it was.
        }
    }
    return read;
}

}  // namespace orvelle
