#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "project/model/media_asset.h"

namespace orvelle {

// What probing a video file found: the facts an import turns into a MediaAsset. They come from
// outside files, so building the asset tidies values no record may hold.
struct ProbedVideoFacts {
    std::string filePath;
    int64_t sourceWidth = 0;
    int64_t sourceHeight = 0;
    // Display rotation stored in the container, in degrees.
    int64_t containerRotation = 0;
    double durationMs = 0.0;
    int64_t fileSizeBytes = 0;
    int64_t fileMtimeMs = 0;
    std::optional<int64_t> recordingStartEpochMs;
    // The camera probes' results, when they ran and found something.
    Insta360AssetInfo::Ptr insta360;
    std::optional<SphericalAssetInfo> spherical;
    // Frames per second, when the probe read one.
    std::optional<double> frameRate;
};

// A new asset of these facts: a duration that is negative or not finite, and a negative size,
// become 0; the rotation is reduced to 0..359; a frame rate outside 1..1000 fps (or none)
// becomes 30.
MediaAsset::Ptr mediaAssetFromFacts(const ProbedVideoFacts& facts, const std::string& assetId);

}  // namespace orvelle
