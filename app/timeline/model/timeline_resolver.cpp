#include "timeline/model/timeline_resolver.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "timeline/model/video_clip_order.h"

namespace orvelle {

namespace {

// A clip's place in the sorted list with the two keys that decide visibility.
struct Candidate {
    std::size_t position;
    int64_t trackIndex;
    double startMs;
};

// The visible candidate first: the highest track, then the later start, then the earlier place
// in sorted order (the smaller clip id among equal starts on one track).
struct VisibleFirst {
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (a.trackIndex != b.trackIndex) {
            return a.trackIndex > b.trackIndex;
        }
        if (a.startMs != b.startMs) {
            return a.startMs > b.startMs;
        }
        return a.position < b.position;
    }
};

bool covers(const VideoClip& clip, double timeMs) {
    return clip.timelineStartMs <= timeMs && timeMs < clip.timelineStartMs + clip.durationMs();
}

}  // namespace

const ActiveSample& ActiveSample::empty() {
    static const ActiveSample sample;
    return sample;
}

TimelineResolver::TimelineResolver(Timeline::Ptr timeline)
    : timeline_(std::move(timeline)), video_(resolve(timeline_->videoClips)) {}

TimelineResolver::TimelineResolver(Timeline::Ptr timeline, std::shared_ptr<const VideoPart> video)
    : timeline_(std::move(timeline)), video_(std::move(video)) {}

TimelineResolver TimelineResolver::withTimeline(Timeline::Ptr timeline) const {
    return TimelineResolver(std::move(timeline), video_);
}

TimelineResolver TimelineResolver::withOverlayClips(OverlayClipList overlayClips) const {
    return withTimeline(timeline_->copyWith({.overlayClips = std::move(overlayClips)}));
}

VideoClip::Ptr TimelineResolver::clipAt(const std::vector<VideoClip::Ptr>& sortedClips, double timeMs) {
    VideoClip::Ptr best;
    for (const auto& clip : sortedClips) {
        if (!covers(*clip, timeMs)) {
            continue;
        }
        if (!best || clip->trackIndex > best->trackIndex ||
            (clip->trackIndex == best->trackIndex && clip->timelineStartMs > best->timelineStartMs)) {
            best = clip;
        }
    }
    return best;
}

// A sweep over the distinct clip edges. Between two neighbouring edges no clip starts or ends,
// so the clips covering the middle of the interval are exactly those started at or before its
// start and ending at or after its end; an ordered set of them yields the visible one directly
// instead of a walk over every clip per interval.
std::shared_ptr<const TimelineResolver::VideoPart> TimelineResolver::resolve(const VideoClipList& videoClips) {
    auto part = std::make_shared<VideoPart>();
    part->sortedVideoClips = orvelle::sortedVideoClips(videoClips);
    const auto& clips = *part->sortedVideoClips;
    if (clips.empty()) {
        return part;
    }

    // Clips whose start is not a number never cover a time; an infinite end never arrives.
    std::vector<double> edges;
    std::vector<std::size_t> endingOrder;
    edges.reserve(clips.size() * 2);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const double startMs = clips[i]->timelineStartMs;
        const double endMs = startMs + clips[i]->durationMs();
        if (!std::isfinite(startMs) || std::isnan(endMs)) {
            continue;
        }
        edges.push_back(startMs);
        if (std::isfinite(endMs)) {
            edges.push_back(endMs);
            endingOrder.push_back(i);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    const auto endOf = [&clips](std::size_t i) { return clips[i]->timelineStartMs + clips[i]->durationMs(); };
    std::sort(endingOrder.begin(), endingOrder.end(),
              [&endOf](std::size_t a, std::size_t b) { return endOf(a) < endOf(b); });

    std::set<Candidate, VisibleFirst> active;
    std::size_t nextStarting = 0;
    std::size_t nextEnding = 0;
    double playlistMs = 0.0;
    auto& segments = part->segments;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const double a = edges[e];
        const double b = edges[e + 1];
        // Sorted order is by start, so the clips starting here come next (NaN starts sort last).
        while (nextStarting < clips.size() && clips[nextStarting]->timelineStartMs <= a) {
            const auto& clip = clips[nextStarting];
            if (std::isfinite(clip->timelineStartMs) && !std::isnan(endOf(nextStarting))) {
                active.insert({nextStarting, clip->trackIndex, clip->timelineStartMs});
            }
            ++nextStarting;
        }
        while (nextEnding < endingOrder.size() && endOf(endingOrder[nextEnding]) <= a) {
            const std::size_t i = endingOrder[nextEnding];
            active.erase({i, clips[i]->trackIndex, clips[i]->timelineStartMs});
            ++nextEnding;
        }
        if (active.empty()) {
            continue;  // a gap: it takes no room in the playlist
        }
        const VideoClip::Ptr& visible = clips[active.begin()->position];
        const double originMs = playlistMs - (a - visible->timelineStartMs);
        const double endMs = playlistMs + (b - a);
        if (!segments.empty() && segments.back().clip->clipId == visible->clipId &&
            segments.back().timelineEndMs == a && segments.back().playlistOriginMs == originMs) {
            segments.back().timelineEndMs = b;
            segments.back().playlistEndMs = endMs;
        } else {
            segments.push_back({visible, a, b, originMs, endMs});
        }
        playlistMs = endMs;
    }
    part->playlistDurationMs = segments.empty() ? 0.0 : segments.back().playlistEndMs;
    return part;
}

std::optional<TimelineVideoSegment> TimelineResolver::segmentAt(double timeMs) const {
    const auto& segments = video_->segments;
    // The first segment starting after t; an undefined comparison (NaN) counts as after.
    const auto after = std::partition_point(segments.begin(), segments.end(), [timeMs](const TimelineVideoSegment& s) {
        return s.timelineStartMs <= timeMs;
    });
    if (after == segments.begin()) {
        return std::nullopt;
    }
    const TimelineVideoSegment& segment = *(after - 1);
    if (!(timeMs < segment.timelineEndMs)) {
        return std::nullopt;
    }
    return segment;
}

ActiveSample TimelineResolver::activeSampleAt(double timeMs) const {
    const auto segment = segmentAt(timeMs);
    if (!segment) {
        return ActiveSample::empty();
    }
    const VideoClip& clip = *segment->clip;
    return {clip.assetId, clip.sourceInMs + (timeMs - clip.timelineStartMs), segment->clip};
}

}  // namespace orvelle
