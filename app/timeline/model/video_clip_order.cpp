/*
 * Puts video clips into one total order and sorts shared lists by it, copying a list only when it
 * is out of order.
 */
#include "timeline/model/video_clip_order.h"

#include <algorithm>
#include <vector>

#include "timeline/model/source_time_order.h"

namespace orvelle {

bool videoClipBefore(const VideoClip& a, const VideoClip& b) {
    if (sourceTimeBefore(a.timelineStartMs, b.timelineStartMs)) {
        return true;
    }
    // Asked the other way round too, so only starts that tie fall through to the track and then
    // the id.
    if (sourceTimeBefore(b.timelineStartMs, a.timelineStartMs)) {
        return false;
    }
    if (a.trackIndex != b.trackIndex) {
        return a.trackIndex < b.trackIndex;
    }
    return a.clipId < b.clipId;
}

VideoClipList sortedVideoClips(const VideoClipList& clips) {
    const auto before = [](const VideoClip::Ptr& a, const VideoClip::Ptr& b) { return videoClipBefore(*a, *b); };
    if (std::is_sorted(clips->begin(), clips->end(), before)) {
        return clips;
    }
    std::vector<VideoClip::Ptr> sorted(clips->begin(), clips->end());
    // Stable, so clips with equal start, track and id keep their list order.
    std::stable_sort(sorted.begin(), sorted.end(), before);
    return makeSharedList(std::move(sorted));
}

}  // namespace orvelle
