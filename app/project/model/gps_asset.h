#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// One imported GPS track. Compared by identity.
struct GpsAsset {
    using Ptr = std::shared_ptr<const GpsAsset>;

    std::string assetId;
    // Path of the track file.
    std::string filePath;
    std::optional<std::string> displayName;
    int64_t fileSizeBytes = 0;
    int64_t fileMtimeMs = 0;
    // Program or device that wrote the track.
    std::optional<std::string> creator;
    // Time span of the track, ms since 1970-01-01 UTC.
    std::optional<int64_t> startEpochMs;
    std::optional<int64_t> endEpochMs;
    int64_t sampleCount = 0;
    // Bounding box in degrees.
    std::optional<double> minLat;
    std::optional<double> minLon;
    std::optional<double> maxLat;
    std::optional<double> maxLon;
    // Key of the track's telemetry data.
    std::optional<std::string> telemetrySidecarKey;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using GpsAssetList = SharedList<GpsAsset::Ptr>;

}  // namespace orvelle
