#pragma once

#include <memory>
#include <string>
#include <vector>

#include "timeline/model/timeline.h"

// The large edit several benchmarks measure on: 1,000 video clips (main track end to end, every
// tenth clip on a track above it), 2,000 overlay clips on four rows (every fiftieth a stopwatch
// with markers), 200 audio clips on one track (every other one carrying a main-track clip's
// sound) and 100 GPS staging clips.

namespace orvelle {

inline constexpr int kLargeEditVideoClips = 1000;
inline constexpr int kLargeEditOverlayClips = 2000;
inline constexpr int kLargeEditStopwatchEvery = kLargeEditOverlayClips / 50;
inline constexpr int kLargeEditAudioClips = 200;
inline constexpr int kLargeEditGpsClips = 100;
inline constexpr int kLargeEditOverlayRows = 4;

inline Timeline::Ptr largeEditTimeline() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < kLargeEditVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        clip->assetId = "asset-" + std::to_string(i % 50);
        // Main track end to end, every tenth clip on an upper track over it.
        clip->trackIndex = i % 10 == 9 ? 1 : 0;
        clip->timelineStartMs = clip->trackIndex == 0 ? (i - i / 10) * 4000.0 : (i - 1 - i / 10) * 4000.0 + 1000.0;
        clip->sourceInMs = 500;
        clip->sourceOutMs = clip->trackIndex == 0 ? 4500 : 2500;
        video.push_back(clip);
    }
    const auto stopwatch = std::make_shared<const StopwatchOverlayData>()->copyWith(
        {.markers = std::vector<StopwatchMarker>{{0, StopwatchAction::start}, {3000, StopwatchAction::stop}}});
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < kLargeEditOverlayClips; ++i) {
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "overlay-" + std::to_string(i);
        clip->overlayId = i % kLargeEditStopwatchEvery == 0 ? "stopwatch" : "airspeed";
        if (i % kLargeEditStopwatchEvery == 0) {
            clip->stopwatch = stopwatch;
        }
        clip->trackIndex = i % kLargeEditOverlayRows;
        clip->timelineStartMs = (i / kLargeEditOverlayRows) * 7000.0 + 300.0 * clip->trackIndex;
        clip->timelineEndMs = clip->timelineStartMs + 6000.0;
        overlays.push_back(clip);
    }
    auto track = std::make_shared<AudioTrack>();
    track->id = "audio-track";
    std::vector<AudioClip::Ptr> audio;
    for (int i = 0; i < kLargeEditAudioClips; ++i) {
        auto clip = std::make_shared<AudioClip>();
        clip->id = "audio-" + std::to_string(i);
        clip->trackId = track->id;
        clip->assetId = "audio-asset";
        clip->timelineStartMs = i * 17000.0;
        clip->durationMs = 15000.0;
        // Every other clip carries the sound of a main-track clip.
        if (i % 2 == 0) {
            clip->linkedVideoClipId = "video-" + std::to_string(i * 4);
        }
        audio.push_back(clip);
    }
    std::vector<GpsStagingClip::Ptr> gps;
    for (int i = 0; i < kLargeEditGpsClips; ++i) {
        auto clip = std::make_shared<GpsStagingClip>();
        clip->clipId = "gps-" + std::to_string(i);
        clip->assetId = "gps-asset";
        clip->timelineStartMs = i * 35000.0;
        clip->sourceInMs = 0;
        clip->sourceOutMs = 30000;
        gps.push_back(clip);
    }
    return Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(video)),
                                        .gpsStagingClips = makeSharedList(std::move(gps)),
                                        .overlayClips = makeSharedList(std::move(overlays)),
                                        .overlayTrackCount = kLargeEditOverlayRows,
                                        .audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                        .audioClips = makeSharedList(std::move(audio))});
}

}  // namespace orvelle
