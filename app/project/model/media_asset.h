#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"
#include "project/model/insta360_asset_info.h"
#include "project/model/spherical_asset_info.h"

namespace orvelle {

// One imported video file. Compared by identity.
struct MediaAsset {
    using Ptr = std::shared_ptr<const MediaAsset>;

    // Referenced by video clips and by the telemetry maps.
    std::string assetId;
    // Absolute path of the file.
    std::string filePath;
    int64_t sourceWidth = 0;
    int64_t sourceHeight = 0;
    // Display rotation in degrees stored in the container.
    int64_t containerRotation = 0;
    double durationMs = 0.0;
    double frameRate = 30.0;
    // File facts when imported or relinked.
    int64_t fileSizeBytes = 0;
    int64_t fileMtimeMs = 0;
    // Key of the asset's extracted telemetry in the telemetry cache.
    std::optional<std::string> telemetryCacheKey;
    std::optional<std::string> thumbnailPath;
    // None when unknown.
    std::optional<bool> hasAudioStream;
    // Wall-clock start of the recording, ms since 1970-01-01 UTC.
    std::optional<int64_t> recordingStartEpochMs;
    Insta360AssetInfo::Ptr insta360;
    std::optional<SphericalAssetInfo> spherical;

    // Absent fields are kept; a copy cannot set a field back to none.
    struct Changes {
        std::optional<std::string> filePath;
        std::optional<int64_t> fileSizeBytes;
        std::optional<int64_t> fileMtimeMs;
        std::optional<bool> hasAudioStream;
        Insta360AssetInfo::Ptr insta360;
        std::optional<SphericalAssetInfo> spherical;
        std::optional<int64_t> recordingStartEpochMs;
        std::optional<std::string> thumbnailPath;
    };
    // assetId, the frame facts, duration, frame rate and telemetryCacheKey are always kept.
    Ptr copyWith(const Changes& changes) const;

    // A 360 source: spherical facts of any kind, or an Insta360 recording of the spherical kind.
    bool isSpherical() const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using MediaAssetList = SharedList<MediaAsset::Ptr>;

}  // namespace orvelle
