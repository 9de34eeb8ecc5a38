#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace orvelle {

// Telemetry JSON objects by asset id, in insertion (document) order. The objects are held opaque
// and shared: copies of a project or of an undo step share them instead of copying telemetry.
class TelemetryJsonMap {
public:
    using Entry = std::pair<std::string, std::shared_ptr<const Json>>;

    // The telemetry of `assetId`, or null.
    std::shared_ptr<const Json> find(const std::string& assetId) const;
    // Replaces the entry of `assetId` in place, or appends one.
    void set(const std::string& assetId, std::shared_ptr<const Json> telemetry);
    // Whether an entry was removed.
    bool erase(const std::string& assetId);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // The entries of a JSON object whose values are objects; other entries are skipped, and a
    // value that is not an object gives an empty map.
    static TelemetryJsonMap fromJson(const Json& value);
    Json toJson() const;

private:
    std::vector<Entry> entries_;
};

}  // namespace orvelle
