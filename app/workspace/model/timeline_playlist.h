#pragma once

#include <optional>
#include <vector>

#include "project/model/media_asset.h"
#include "timeline/model/video_clip.h"
#include "workspace/model/media_player.h"

namespace orvelle {

class ProjectState;

// The player's playlist for a timeline: one item per video clip whose asset exists and whose
// file is on disk, in sorted clip order, starting at the clip's in-point. Item i is the i-th
// playable clip; a clip without a file has no item and is never sought into. Built once per
// playlist open so that position events look items up without touching the disk.
struct TimelinePlaylist {
    std::vector<PlayerPlaylistItem> items;
    // Sorted clip index of each item.
    std::vector<int> clipIndexOfItem;
    // Item of each sorted clip, -1 for a clip without one.
    std::vector<int> itemOfClip;

    bool everyClipPlayable() const { return items.size() == itemOfClip.size(); }
    std::optional<int> itemForClip(int clipIndex) const;
    std::optional<int> clipForItem(int item) const;
};

TimelinePlaylist buildTimelinePlaylist(const ProjectState& project);

// The index of a clip in the sorted list by id; none when it is not there.
std::optional<int> sortedClipIndex(const VideoClipList& sortedClips, const std::string& clipId);

// How close to a clip's out-point playback leaves it for the next: 16 ms, or one frame of the
// asset plus half a millisecond when a frame is longer, so that the last frame shown is never
// the next one past the out-point.
double endOfClipMarginMs(const MediaAsset* asset);

// The source time the native 360 preview is sent for `sourceMs`: clamped into the clip (the
// asset's whole length without clip) and kept two frame times (at least 50 ms) before its end.
double tailGuardedSourceMs(const MediaAsset* asset, const VideoClip* clip, double sourceMs);

// The first sorted clip of the asset whose source range (half a millisecond wider each side)
// holds the time.
VideoClip::Ptr clipForAssetAt(const VideoClipList& sortedClips, const std::string& assetId, double sourceMs);

}  // namespace orvelle
