#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/model/gps_asset.h"
#include "project/model/media_asset.h"
#include "timeline/model/external_telemetry_binding.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

// One GPS track overlapping one timeline video clip in absolute time. Both spans have the same
// length and are positive: overlapStartEpochMs < overlapEndEpochMs, videoSourceInMs <
// videoSourceOutMs, gpsSourceInMs < gpsSourceOutMs.
struct GpsTelemetryMatch {
    MediaAsset::Ptr mediaAsset;
    VideoClip::Ptr videoClip;
    GpsAsset::Ptr gpsAsset;
    // The overlap, ms since 1970-01-01 UTC.
    int64_t overlapStartEpochMs = 0;
    int64_t overlapEndEpochMs = 0;
    // The overlap in the video's recording time (ms from the recording start).
    double videoSourceInMs = 0.0;
    double videoSourceOutMs = 0.0;
    // The overlap in the track's time (ms from the track start).
    double gpsSourceInMs = 0.0;
    double gpsSourceOutMs = 0.0;
};

using GpsTelemetryMatches = std::vector<GpsTelemetryMatch>;

// The overlap of the clip's trimmed source range (rounded to whole ms, halves away from zero),
// placed at `recordingStartEpochMs`, with the GPS asset's time range. None when the asset lacks
// either time, the ranges only touch or miss each other, or a sum leaves the 64-bit range.
std::optional<GpsTelemetryMatch> gpsTelemetryMatchFor(const MediaAsset::Ptr& mediaAsset,
                                                      const VideoClip::Ptr& videoClip, const GpsAsset::Ptr& gpsAsset,
                                                      int64_t recordingStartEpochMs);

// Whether `bindings` hold one of the match's GPS asset (enabled or not) whose video span is within
// 1 ms of the match's at both ends (differences under 1 ms): the match is already attached.
bool gpsMatchIsAttached(const GpsTelemetryMatch& match, const std::vector<ExternalTelemetryBinding::Ptr>& bindings);

// The matches not yet attached: a match is dropped when its clip already holds a binding of the
// same GPS asset (enabled or not) whose video span is within 1 ms of the match's at both ends.
// Order kept.
GpsTelemetryMatches unattachedGpsMatches(const GpsTelemetryMatches& matches);

// Whether the workspace holds GPS telemetry of a video asset's own.
using HasGpsTelemetryFor = std::function<bool(const std::string& videoAssetId)>;

// What to offer after the GPS embedded in video asset `sourceVideoAssetId` became a GPS asset:
// of that asset's matches, those of other videos without GPS of their own, not yet attached.
GpsTelemetryMatches gpsMatchesToOfferForEmbeddedGps(const GpsTelemetryMatches& matchesOfGpsAsset,
                                                    const std::string& sourceVideoAssetId,
                                                    const HasGpsTelemetryFor& hasGpsTelemetryFor);

// What to offer after video asset `videoAssetId`'s telemetry was loaded: nothing when the video
// has GPS of its own, else its matches not yet attached.
GpsTelemetryMatches gpsMatchesToOfferForVideo(const GpsTelemetryMatches& matchesOfVideoAsset,
                                              const std::string& videoAssetId,
                                              const HasGpsTelemetryFor& hasGpsTelemetryFor);

}  // namespace orvelle
