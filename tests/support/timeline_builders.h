#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "project/model/media_asset.h"
#include "timeline/model/timeline.h"

// Small builders for timelines in tests: clips by id, place and length, everything else default.

namespace orvelle::testing {

// A video clip covering [startMs, startMs + durationMs) of the timeline, from sourceInMs on.
VideoClip::Ptr videoClip(const std::string& clipId, double startMs, double durationMs, int64_t trackIndex = 0,
                         double sourceInMs = 0.0, const std::string& assetId = "asset-1");

OverlayClip::Ptr overlayClip(const std::string& clipId, int64_t trackIndex, double startMs, double endMs,
                             const std::string& overlayId = "speedometer");

AudioClip::Ptr audioClip(const std::string& id, double startMs, double durationMs,
                         const std::string& trackId = "track-1");

// A GPS staging clip showing [sourceInMs, sourceOutMs) of a GPS asset from startMs on.
GpsStagingClip::Ptr stagingClip(const std::string& clipId, const std::string& gpsAssetId, double startMs,
                                double sourceInMs, double sourceOutMs,
                                std::optional<double> manualOffsetMs = std::nullopt);

TimelineTransition::Ptr transition(const std::string& transitionId, TimelineTransitionKind kind,
                                   std::optional<std::string> outgoingClipId,
                                   std::optional<std::string> incomingClipId);

MediaAsset::Ptr mediaAsset(const std::string& assetId, int64_t width, int64_t height, int64_t containerRotation = 0,
                           const std::string& filePath = "/media/clip.mp4");

Timeline::Ptr timelineOf(std::vector<VideoClip::Ptr> videoClips, std::vector<OverlayClip::Ptr> overlayClips = {});

}  // namespace orvelle::testing
