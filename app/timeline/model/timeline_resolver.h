#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/timeline.h"

namespace orvelle {

// One interval of timeline time in which one video clip is the visible picture. Times are ms.
struct TimelineVideoSegment {
    VideoClip::Ptr clip;
    // Inclusive.
    double timelineStartMs = 0.0;
    // Exclusive.
    double timelineEndMs = 0.0;
    // Playlist position at which the clip's own timelineStartMs would lie: timeline time t of the
    // segment plays at playlistOriginMs + (t - clip->timelineStartMs).
    double playlistOriginMs = 0.0;
    // The summed length of this and every earlier segment.
    double playlistEndMs = 0.0;
};

// What plays at one timeline time: the clip, its asset and the time in its source.
struct ActiveSample {
    std::optional<std::string> assetId;
    double sourceTimeMs = 0.0;
    VideoClip::Ptr clip;

    bool isEmpty() const { return clip == nullptr; }

    // No asset, source time 0, no clip.
    static const ActiveSample& empty();
};

// The video clips of one timeline turned into the single sequence of pictures that plays: the
// segments, ascending and without overlap, each naming the clip visible over its interval (the
// highest track wins; on one track the clip that started last). The playlist is the segments
// played back to back with the uncovered gaps left out.
//
// An immutable value; copies are cheap and share the resolved part, which withTimeline also
// hands on, so an overlay-only edit never resolves the video again.
class TimelineResolver {
public:
    // Resolves the timeline's video clips: O(n log n) in the number of clips.
    explicit TimelineResolver(Timeline::Ptr timeline);

    // The given timeline with this resolver's video part. Only for timelines whose video clips
    // equal this one's.
    TimelineResolver withTimeline(Timeline::Ptr timeline) const;
    // withTimeline of this resolver's timeline with its overlay clips replaced.
    TimelineResolver withOverlayClips(OverlayClipList overlayClips) const;

    const Timeline::Ptr& timeline() const { return timeline_; }
    // The timeline's video clips in videoClipBefore order.
    const VideoClipList& sortedVideoClips() const { return video_->sortedVideoClips; }
    const std::vector<TimelineVideoSegment>& videoSegments() const { return video_->segments; }
    double playlistDurationMs() const { return video_->playlistDurationMs; }

    // The segment containing t (start inclusive, end exclusive), by bisection.
    std::optional<TimelineVideoSegment> segmentAt(double timeMs) const;
    // The clip, asset and source time at t; the empty sample outside every segment.
    ActiveSample activeSampleAt(double timeMs) const;

    // The visible clip of a list in videoClipBefore order at t: among the clips covering t the
    // highest track, then the later start, then the first in the list. A linear walk; the
    // resolver itself never calls it per interval.
    static VideoClip::Ptr clipAt(const std::vector<VideoClip::Ptr>& sortedClips, double timeMs);

private:
    struct VideoPart {
        VideoClipList sortedVideoClips;
        std::vector<TimelineVideoSegment> segments;
        double playlistDurationMs = 0.0;
    };

    TimelineResolver(Timeline::Ptr timeline, std::shared_ptr<const VideoPart> video);
    static std::shared_ptr<const VideoPart> resolve(const VideoClipList& videoClips);

    Timeline::Ptr timeline_;
    std::shared_ptr<const VideoPart> video_;
};

}  // namespace orvelle
