#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/model/timeline_output_map.h"
#include "project/model/media_asset.h"
#include "timeline/model/timeline_resolver.h"

// The segment plan of the timeline export: the resolved video turned into solo segments (one clip
// plays) and transition segments (both clips of a cut play, to be crossfaded), in output order on
// one frame grid, with the fade filters of each solo segment. Uncovered timeline time produces no
// output; outputTimeMsFor maps timeline time to output time for the sound.

namespace orvelle {

struct TimelineCompositeExportSegment {
    // Position in the plan, from 0; names the segment's files.
    int64_t index = 0;
    // The clip that plays (the outgoing one of a transition), restricted to the segment: its
    // timelineStartMs is the segment's start and its source span the span the segment plays.
    VideoClip::Ptr clip;
    MediaAsset::Ptr asset;
    // First frame of the segment in the whole export's frame sequence.
    int64_t startFrame = 0;
    // At least 1.
    int64_t frameCount = 1;
    // Transition segments only: the clip after the cut, copied to the same timeline span.
    VideoClip::Ptr incomingClip;
    MediaAsset::Ptr incomingAsset;
    TimelineTransition::Ptr transition;
    // Fade filters of a solo segment, each beginning with a comma.
    std::string edgeFadeFilter;
    // The timeline span the segment covers.
    double timelineStartMs = 0.0;
    double durationMs = 0.0;
};

using MediaAssetsById = std::map<std::string, MediaAsset::Ptr>;

// The plan over the resolver's video segments. Segment ends lie on one frame grid: a segment ends
// at frame max(its start + 1, ceil(covered time so far / frame duration)), so rounding never adds
// up along the plan. Throws std::invalid_argument "Missing media asset for <assetId>" for a clip
// whose asset is not in the map. A frame duration that is not a positive number gives no segments.
std::vector<TimelineCompositeExportSegment> buildTimelineCompositeSegments(const MediaAssetsById& assets,
                                                                           const TimelineResolver& resolver,
                                                                           const TimelineTransitionList& transitions,
                                                                           double frameDurationMs);

// The cut transition from `segment`'s clip to `next`'s when the two abut (within 0.5 ms): the
// first in the list with that outgoing and incoming clip and a duration above 0.
TimelineTransition::Ptr boundaryTransitionFor(const TimelineVideoSegment& segment, const TimelineVideoSegment& next,
                                              const TimelineTransitionList& transitions);

// ",fade=t=in:st=0:d=S" and ",fade=t=out:st=S:d=S" (seconds with 6 decimals) of the clip's fades
// that reach into the solo segment [segmentStartMs, segmentEndMs); empty when none does.
std::string edgeFadeFilterFor(const VideoClip& clip, const TimelineTransitionList& transitions, double segmentEndMs,
                              double segmentStartMs);

// The output time at which timeline time `timelineMs` plays: the start frame of the segment that
// covers it times the frame duration, plus the offset into the segment; none for uncovered time.
std::optional<double> outputTimeMsFor(const std::vector<TimelineCompositeExportSegment>& segments,
                                      double frameDurationMs, double timelineMs);

// The same lookup as a map for the sound: one stretch per run of segments that follow each other
// on the timeline (within 0.5 ms) and in the output (within one frame), so a sound running across
// many segments stays one piece; its times then differ from outputTimeMsFor by less than a frame.
TimelineOutputMap timelineOutputMapFor(const std::vector<TimelineCompositeExportSegment>& segments,
                                       double frameDurationMs);

}  // namespace orvelle
