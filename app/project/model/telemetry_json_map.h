#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "project/model/asset_telemetry.h"

namespace orvelle {

// Telemetry by asset id, in insertion (document) order. The entries are held opaque and shared:
// copies of a project or of an undo step share them instead of copying telemetry.
class TelemetryJsonMap {
public:
    using Entry = std::pair<std::string, std::shared_ptr<const AssetTelemetry>>;

    // The telemetry of `assetId`, or null.
    std::shared_ptr<const AssetTelemetry> find(const std::string& assetId) const;
    // Replaces the entry of `assetId` in place, or appends one.
    void set(const std::string& assetId, std::shared_ptr<const AssetTelemetry> telemetry);
    void set(const std::string& assetId, std::shared_ptr<const Json> document);
    void set(const std::string& assetId, std::shared_ptr<const TelemetryDataset> dataset);
    // Whether an entry was removed.
    bool erase(const std::string& assetId);

    // The asset ids that have an entry.
    std::set<std::string> assetIds() const;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // The entries of a JSON object whose values are objects; other entries are skipped, and a
    // value that is not an object gives an empty map.
    static TelemetryJsonMap fromJson(const Json& value);
    // Entries held as datasets are turned into JSON here: for workers and tests only.
    Json toJson() const;

    // This map with every entry held only as a document also holding the dataset read from it;
    // a document that is no dataset stays as it is (no telemetry to whoever asks for one). An
    // hour's document takes seconds to read, so this runs on the worker that read the file.
    TelemetryJsonMap withDatasetsRead() const;

private:
    std::vector<Entry> entries_;
};

}  // namespace orvelle
