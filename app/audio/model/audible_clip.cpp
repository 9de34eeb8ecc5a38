/*
 * Finds the audio clips that cover one timeline position and works out the gain and source
 * position of each. Clips are filtered in list order, then regrouped by their track's place in the
 * track list.
 */
#include "audio/model/audible_clip.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

std::vector<AudibleClip> clipsUnderPlayhead(const Timeline& timeline, const AudioAssetList& assets, double positionMs) {
    struct Taken {
        std::size_t trackIndex;
        AudibleClip clip;
    };
    const std::vector<AudioTrack::Ptr>& tracks = *timeline.audioTracks;
    std::vector<Taken> taken;
    for (const AudioClip::Ptr& clip : *timeline.audioClips) {
        if (!clip->containsTimelineMs(positionMs)) continue;
        const auto track = std::find_if(tracks.begin(), tracks.end(),
                                        [&](const AudioTrack::Ptr& candidate) { return candidate->id == clip->trackId; });
        // A clip whose track id matches no track is left out, since both its order and its gain
        // need the track.
        if (track == tracks.end()) continue;
        const auto asset = std::find_if(assets->begin(), assets->end(),
                                        [&](const AudioAsset::Ptr& candidate) { return candidate->id == clip->assetId; });
        if (asset == assets->end() || (*asset)->sourcePath.empty()) continue;
        // A clip placed at 2000 ms that starts 500 ms into its source gives 1100 ms at position
        // 2600.
        const double sourcePositionMs = clip->sourceStartMs + (positionMs - clip->timelineStartMs);
        if (!std::isfinite(sourcePositionMs)) continue;
        // Silent clips are kept as well; audible() tells them apart.
        taken.push_back({static_cast<std::size_t>(track - tracks.begin()),
                         {clip->id, *asset, clip->gainAt(**track, positionMs), sourcePositionMs}});
    }
    // Track order first; within a track the clip list's order stays.
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Taken& a, const Taken& b) { return a.trackIndex < b.trackIndex; });
    std::vector<AudibleClip> clips;
    clips.reserve(taken.size());
    for (Taken& entry : taken) clips.push_back(std::move(entry.clip));
    return clips;
}

}  // namespace orvelle
