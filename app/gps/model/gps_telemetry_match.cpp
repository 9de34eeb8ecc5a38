/*
 * Finds where a GPS track and a timeline clip overlap in absolute time, and filters such matches
 * down to those worth offering. A clip's source range is moved to epoch time by adding the
 * recording start, intersected with the track, then expressed again relative to the recording and
 * to the track. The offer functions first exclude videos that have GPS of their own, then leave
 * the check against the clip's existing bindings to unattachedGpsMatches.
 */
#include "gps/model/gps_telemetry_match.h"

#include <cmath>

#include "core/clamp.h"

namespace orvelle {

namespace {

// Whole milliseconds, halves away from zero; none when not finite.
std::optional<int64_t> finiteRoundedMs(double valueMs) {
    if (!std::isfinite(valueMs)) {
        return std::nullopt;
    }
    return saturatingInt64(std::round(valueMs));
}

}  // namespace

// With a recording start of 1,000,000, a clip from 2,000 to 10,000 and a track from 1,005,000 to
// 1,020,000, the clip lies at 1,002,000 to 1,010,000. The overlap is 1,005,000 to 1,010,000, which
// is 5,000 to 10,000 in the video and 0 to 5,000 in the track.
std::optional<GpsTelemetryMatch> gpsTelemetryMatchFor(const MediaAsset::Ptr& mediaAsset,
                                                      const VideoClip::Ptr& videoClip, const GpsAsset::Ptr& gpsAsset,
                                                      int64_t recordingStartEpochMs) {
    if (!mediaAsset || !videoClip || !gpsAsset || !gpsAsset->startEpochMs || !gpsAsset->endEpochMs) {
        return std::nullopt;
    }
    const int64_t trackStart = *gpsAsset->startEpochMs;
    const int64_t trackEnd = *gpsAsset->endEpochMs;
    const auto sourceIn = finiteRoundedMs(videoClip->sourceInMs);
    const auto sourceOut = finiteRoundedMs(videoClip->sourceOutMs);
    if (!sourceIn || !sourceOut) {
        return std::nullopt;
    }
    // A recording start and source time whose sum leaves the 64-bit range give no match, never
    // a wrapped one.
    const auto clipStart = checkedSumInt64(recordingStartEpochMs, *sourceIn);
    const auto clipEnd = checkedSumInt64(recordingStartEpochMs, *sourceOut);
    if (!clipStart || !clipEnd) {
        return std::nullopt;
    }
    const int64_t overlapStart = std::max(*clipStart, trackStart);
    const int64_t overlapEnd = std::min(*clipEnd, trackEnd);
    // The ends are exclusive, so ranges that merely touch have no overlap to attach.
    if (overlapStart >= overlapEnd) {
        return std::nullopt;
    }
    // The same two epoch times are measured from two origins, which is what gives both spans equal
    // length. The track differences need the check because a track start far below zero can push
    // them out of the 64-bit range.
    const auto videoIn = checkedDifferenceInt64(overlapStart, recordingStartEpochMs);
    const auto videoOut = checkedDifferenceInt64(overlapEnd, recordingStartEpochMs);
    const auto gpsIn = checkedDifferenceInt64(overlapStart, trackStart);
    const auto gpsOut = checkedDifferenceInt64(overlapEnd, trackStart);
    if (!videoIn || !videoOut || !gpsIn || !gpsOut || *videoIn >= *videoOut || *gpsIn >= *gpsOut) {
        return std::nullopt;
    }
    return GpsTelemetryMatch{mediaAsset,
                             videoClip,
                             gpsAsset,
                             overlapStart,
                             overlapEnd,
                             static_cast<double>(*videoIn),
                             static_cast<double>(*videoOut),
                             static_cast<double>(*gpsIn),
                             static_cast<double>(*gpsOut)};
}

// Both ends must agree, so a binding of the same asset over another part of the clip does not
// count: 5,000.4 to 9,999.5 fits a match of 5,000 to 10,000, but 5,000 to 9,999 does not, being
// exactly 1 ms off. The match must hold a GPS asset.
bool gpsMatchIsAttached(const GpsTelemetryMatch& match, const std::vector<ExternalTelemetryBinding::Ptr>& bindings) {
    for (const auto& binding : bindings) {
        if (binding->gpsAssetId == match.gpsAsset->assetId &&
            std::abs(binding->videoSourceInMs - match.videoSourceInMs) < 1.0 &&
            std::abs(binding->videoSourceOutMs - match.videoSourceOutMs) < 1.0) {
            return true;
        }
    }
    return false;
}

GpsTelemetryMatches unattachedGpsMatches(const GpsTelemetryMatches& matches) {
    GpsTelemetryMatches kept;
    for (const GpsTelemetryMatch& match : matches) {
        // Each match is checked against its own clip's bindings, so the same asset attached to one
        // clip can still be offered for another. The clip and its binding list must not be null.
        if (!gpsMatchIsAttached(match, *match.videoClip->externalTelemetryBindings)) {
            kept.push_back(match);
        }
    }
    return kept;
}

GpsTelemetryMatches gpsMatchesToOfferForEmbeddedGps(const GpsTelemetryMatches& matchesOfGpsAsset,
                                                    const std::string& sourceVideoAssetId,
                                                    const HasGpsTelemetryFor& hasGpsTelemetryFor) {
    GpsTelemetryMatches candidates;
    for (const GpsTelemetryMatch& match : matchesOfGpsAsset) {
        const std::string& videoAssetId = match.mediaAsset->assetId;
        // The source video is excluded by id, without relying on the callback to report its GPS.
        // An empty callback means that no video is known to have its own.
        if (videoAssetId != sourceVideoAssetId && !(hasGpsTelemetryFor && hasGpsTelemetryFor(videoAssetId))) {
            candidates.push_back(match);
        }
    }
    return unattachedGpsMatches(candidates);
}

GpsTelemetryMatches gpsMatchesToOfferForVideo(const GpsTelemetryMatches& matchesOfVideoAsset,
                                              const std::string& videoAssetId,
                                              const HasGpsTelemetryFor& hasGpsTelemetryFor) {
    // One answer covers the whole list, since the matches passed in belong to this one video.
    if (hasGpsTelemetryFor && hasGpsTelemetryFor(videoAssetId)) {
        return {};
    }
    return unattachedGpsMatches(matchesOfVideoAsset);
}

}  // namespace orvelle
