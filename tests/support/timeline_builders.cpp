/*
 * Builds single clips, transitions, assets and whole timelines from the few values a test cares
 * about. Each clip builder makes a new shared object, fills the named fields and leaves the rest
 * at the type's defaults; timelineOf then gathers finished clips into a timeline. Nothing is
 * validated here, so a test can also build overlapping clips or ids that match nothing.
 */
#include "support/timeline_builders.h"

namespace orvelle::testing {

VideoClip::Ptr videoClip(const std::string& clipId, double startMs, double durationMs, int64_t trackIndex,
                         double sourceInMs, const std::string& assetId) {
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = clipId;
    clip->assetId = assetId;
    clip->timelineStartMs = startMs;
    clip->sourceInMs = sourceInMs;
    // The length is stored as a source range, not as a timeline end. With startMs 5000, durationMs
    // 2000 and sourceInMs 1000, the clip plays source 1000 to 3000 at 5000 to 7000.
    clip->sourceOutMs = sourceInMs + durationMs;
    clip->trackIndex = trackIndex;
    return clip;
}

OverlayClip::Ptr overlayClip(const std::string& clipId, int64_t trackIndex, double startMs, double endMs,
                             const std::string& overlayId) {
    auto clip = std::make_shared<OverlayClip>();
    clip->clipId = clipId;
    clip->overlayId = overlayId;
    clip->trackIndex = trackIndex;
    clip->timelineStartMs = startMs;
    // Takes an end, not a length, unlike the video and audio builders: a 2000 ms overlay starting
    // at 5000 needs endMs 7000.
    clip->timelineEndMs = endMs;
    return clip;
}

AudioClip::Ptr audioClip(const std::string& id, double startMs, double durationMs, const std::string& trackId) {
    auto clip = std::make_shared<AudioClip>();
    clip->id = id;
    clip->trackId = trackId;
    // Every audio clip shares this asset id, so tests that tell clips apart must use id or
    // trackId.
    clip->assetId = "audio-asset-1";
    clip->timelineStartMs = startMs;
    clip->durationMs = durationMs;
    return clip;
}

GpsStagingClip::Ptr stagingClip(const std::string& clipId, const std::string& gpsAssetId, double startMs,
                                double sourceInMs, double sourceOutMs, std::optional<double> manualOffsetMs) {
    auto made = std::make_shared<GpsStagingClip>();
    made->clipId = clipId;
    made->assetId = gpsAssetId;
    made->timelineStartMs = startMs;
    made->sourceInMs = sourceInMs;
    made->sourceOutMs = sourceOutMs;
    made->manualOffsetMs = manualOffsetMs;
    return made;
}

TimelineTransition::Ptr transition(const std::string& transitionId, TimelineTransitionKind kind,
                                   std::optional<std::string> outgoingClipId,
                                   std::optional<std::string> incomingClipId) {
    auto made = std::make_shared<TimelineTransition>();
    made->transitionId = transitionId;
    made->kind = kind;
    made->outgoingClipId = std::move(outgoingClipId);
    made->incomingClipId = std::move(incomingClipId);
    return made;
}

MediaAsset::Ptr mediaAsset(const std::string& assetId, int64_t width, int64_t height, int64_t containerRotation,
                           const std::string& filePath) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = assetId;
    asset->filePath = filePath;
    asset->sourceWidth = width;
    asset->sourceHeight = height;
    asset->containerRotation = containerRotation;
    // Fixed at one minute; a clip whose sourceOutMs passes 60000 reaches beyond this asset.
    asset->durationMs = 60000;
    return asset;
}

Timeline::Ptr timelineOf(std::vector<VideoClip::Ptr> videoClips, std::vector<OverlayClip::Ptr> overlayClips) {
    // Starts from the empty timeline and replaces the two clip lists, keeping the clips in the
    // order given.
    return Timeline::empty()->copyWith(
        {.videoClips = makeSharedList(std::move(videoClips)), .overlayClips = makeSharedList(std::move(overlayClips))});
}

}  // namespace orvelle::testing
