#include "project/model/probed_video_facts.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

constexpr double kDefaultFrameRate = 30.0;
// A rate outside this range comes from a broken file, not a camera.
constexpr double kLowestFrameRate = 1.0;
constexpr double kHighestFrameRate = 1000.0;

double probedFrameRate(std::optional<double> rate) {
    return rate && *rate >= kLowestFrameRate && *rate <= kHighestFrameRate ? *rate : kDefaultFrameRate;
}

}  // namespace

MediaAsset::Ptr mediaAssetFromFacts(const ProbedVideoFacts& facts, const std::string& assetId) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = assetId;
    asset->filePath = facts.filePath;
    asset->sourceWidth = std::max<int64_t>(0, facts.sourceWidth);
    asset->sourceHeight = std::max<int64_t>(0, facts.sourceHeight);
    asset->containerRotation = ((facts.containerRotation % 360) + 360) % 360;
    // A NaN duration would put every later import at NaN through the end of the video.
    asset->durationMs = std::isfinite(facts.durationMs) && facts.durationMs > 0.0 ? facts.durationMs : 0.0;
    asset->frameRate = probedFrameRate(facts.frameRate);
    asset->fileSizeBytes = std::max<int64_t>(0, facts.fileSizeBytes);
    asset->fileMtimeMs = facts.fileMtimeMs;
    asset->recordingStartEpochMs = facts.recordingStartEpochMs;
    asset->insta360 = facts.insta360;
    asset->spherical = facts.spherical;
    return asset;
}

}  // namespace orvelle
