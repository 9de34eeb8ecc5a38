/*
 * Builds the player's playlist from the sorted clips of a project and answers the time questions
 * that arise while it plays. Clips and playlist items are numbered separately because unplayable
 * clips get no item, and two index lists filled in the same pass translate between the numberings.
 * The remaining functions find clips by id or by source time and work out how far from a clip's
 * end to stay.
 */
#include "workspace/model/timeline_playlist.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "state/model/project_state.h"

namespace orvelle {

std::optional<int> TimelinePlaylist::itemForClip(int clipIndex) const {
    if (clipIndex < 0 || clipIndex >= static_cast<int>(itemOfClip.size()) || itemOfClip[clipIndex] < 0) {
        return std::nullopt;
    }
    return itemOfClip[clipIndex];
}

std::optional<int> TimelinePlaylist::clipForItem(int item) const {
    if (item < 0 || item >= static_cast<int>(clipIndexOfItem.size())) {
        return std::nullopt;
    }
    return clipIndexOfItem[item];
}

TimelinePlaylist buildTimelinePlaylist(const ProjectState& project) {
    TimelinePlaylist playlist;
    const VideoClipList& clips = project.resolver().sortedVideoClips();
    // Many clips share one file: each file is looked for on disk once per build.
    std::unordered_map<std::string, bool> onDisk;
    int clipIndex = 0;
    for (const VideoClip::Ptr& clip : *clips) {
        const MediaAsset::Ptr asset = project.assetById(clip->assetId);
        // try_emplace reports an insertion only for a path not met before, which triggers the
        // single disk check. Without an asset the iterator is end(), so asset must be tested
        // before it is dereferenced.
        const auto found = asset ? onDisk.try_emplace(asset->filePath, false) : std::pair{onDisk.end(), false};
        if (asset && found.second) {
            found.first->second = QFileInfo(QString::fromStdString(asset->filePath)).isFile();
        }
        if (asset && found.first->second) {
            playlist.itemOfClip.push_back(static_cast<int>(playlist.items.size()));
            playlist.clipIndexOfItem.push_back(clipIndex);
            playlist.items.push_back({QString::fromStdString(asset->filePath), std::round(clip->sourceInMs)});
        } else {
            // Every clip adds an entry, playable or not: itemOfClip must stay as long as the clip
            // list for everyClipPlayable to hold.
            playlist.itemOfClip.push_back(-1);
        }
        ++clipIndex;
    }
    return playlist;
}

std::optional<int> sortedClipIndex(const VideoClipList& sortedClips, const std::string& clipId) {
    int index = 0;
    for (const VideoClip::Ptr& clip : *sortedClips) {
        if (clip->clipId == clipId) {
            return index;
        }
        ++index;
    }
    return std::nullopt;
}

double endOfClipMarginMs(const MediaAsset* asset) {
    constexpr double kMinimumMarginMs = 16.0;
    // The negated comparison also catches a NaN frame rate.
    if (!asset || !(asset->frameRate > 0.0) || !std::isfinite(asset->frameRate)) {
        return kMinimumMarginMs;
    }
    // At 25 fps this gives 40.5 ms; at 100 fps a frame is 10 ms, so the 16 ms minimum applies.
    return std::max(kMinimumMarginMs, 1000.0 / asset->frameRate + 0.5);
}

double tailGuardedSourceMs(const MediaAsset* asset, const VideoClip* clip, double sourceMs) {
    const double inPoint = clip ? clip->sourceInMs : 0.0;
    const double outPoint = clip ? clip->sourceOutMs : (asset ? asset->durationMs : 0.0);
    // An empty or reversed range has nothing to clamp into; without clip and asset the result is
    // 0.
    if (!(inPoint < outPoint)) {
        return inPoint;
    }
    const double rate = asset ? asset->frameRate : 0.0;
    const double frameMs = rate > 0.0 ? 1000.0 / rate : 33.4;
    const double guard = std::max(50.0, 2.0 * frameMs);
    // A clip from 1000 to 5000 ms at 25 fps has a guard of 80 ms, so times stop at 4920. In a clip
    // shorter than its guard the upper bound would fall below the in-point, which std::clamp does
    // not allow, so it is raised to the in-point.
    return std::clamp(sourceMs, inPoint, std::max(inPoint, outPoint - guard));
}

VideoClip::Ptr clipForAssetAt(const VideoClipList& sortedClips, const std::string& assetId, double sourceMs) {
    for (const VideoClip::Ptr& clip : *sortedClips) {
        // The widened ranges of two adjoining clips overlap at the cut; the earlier clip in sorted
        // order wins there.
        if (clip->assetId == assetId && sourceMs >= clip->sourceInMs - 0.5 && sourceMs <= clip->sourceOutMs + 0.5) {
            return clip;
        }
    }
    return nullptr;
}

}  // namespace orvelle
