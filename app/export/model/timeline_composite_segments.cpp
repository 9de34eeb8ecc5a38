/*
 * Cuts the resolved video into solo and transition segments and gives each a run of whole output
 * frames. buildTimelineCompositeSegments walks the clips with a cursor marking how far the
 * timeline is planned, and SegmentPlan numbers the pieces in the order they are added. Only
 * covered time advances the frame grid, so gaps in the timeline close up in the output. The two
 * lookups below turn timeline time into output time from the segments' start frames, and need the
 * frame duration the plan was built with.
 */
#include "export/model/timeline_composite_segments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/clamp.h"
#include "core/number_format.h"
#include "timeline/model/transition_overlap.h"

namespace orvelle {

namespace {

// Clips ending at 5000.0 and starting at 5000.4 count as touching; a start at 5000.6 is a gap.
constexpr double kAbutToleranceMs = 0.5;
// Covered time that lands a rounding error above a frame boundary still ends on that boundary.
constexpr double kGridTolerance = 1e-9;

// The clip restricted to [startMs, endMs) of the timeline, its source span moved along.
VideoClip::Ptr clipOver(const VideoClip& clip, double startMs, double endMs) {
    // A clip at timeline 2000 with its in point at 500, restricted to [3000, 4000), plays source
    // 1500 to 2500. Nothing is clamped to the clip's own source span.
    return clip.copyWith({.timelineStartMs = startMs,
                          .sourceInMs = clip.sourceInMs + (startMs - clip.timelineStartMs),
                          .sourceOutMs = clip.sourceInMs + (endMs - clip.timelineStartMs)});
}

// Assigns index, start frame and frame count as segments arrive, so they must be added in output
// order. It refers to the caller's asset map, which must outlive it.
class SegmentPlan {
public:
    SegmentPlan(const MediaAssetsById& assets, double frameDurationMs)
        : assets_(assets), frameDurationMs_(frameDurationMs) {}

    const MediaAsset::Ptr& assetOf(const VideoClip& clip) const {
        const auto found = assets_.find(clip.assetId);
        // A null entry counts as missing too, so planned segments always have an asset.
        if (found == assets_.end() || !found->second) {
            throw std::invalid_argument("Missing media asset for " + clip.assetId);
        }
        return found->second;
    }

    void addSegment(TimelineCompositeExportSegment segment) {
        // Written as a negation so that NaN is dropped along with zero and negative durations.
        if (!(segment.durationMs > 0.0)) {
            return;
        }
        coveredMs_ += segment.durationMs;
        // The end is rounded from the exact total, not from the previous frame. With 40 ms frames,
        // two 100 ms segments end at ceil(2.5) = 3 and ceil(5) = 5, so they get 3 and 2 frames.
        // The tolerance keeps a quotient of 3.0000000001 at 3 instead of 4.
        const double gridEnd = std::ceil(coveredMs_ / frameDurationMs_ - kGridTolerance);
        // A segment too short to reach the next boundary still gets one frame: 5 ms more after 100
        // ms gives ceil(2.625) = 3, already used, so it ends at 4. Later segments absorb the extra
        // frame once the covered time catches up.
        const int64_t endFrame = std::max(nextFrame_ + 1, saturatingInt64(gridEnd));
        segment.index = static_cast<int64_t>(segments_.size());
        segment.startFrame = nextFrame_;
        segment.frameCount = endFrame - nextFrame_;
        nextFrame_ = endFrame;
        segments_.push_back(std::move(segment));
    }

    std::vector<TimelineCompositeExportSegment> take() { return std::move(segments_); }

private:
    const MediaAssetsById& assets_;
    const double frameDurationMs_;
    double coveredMs_ = 0.0;
    int64_t nextFrame_ = 0;
    std::vector<TimelineCompositeExportSegment> segments_;
};

}  // namespace

TimelineTransition::Ptr boundaryTransitionFor(const TimelineVideoSegment& segment, const TimelineVideoSegment& next,
                                              const TimelineTransitionList& transitions) {
    // The negated comparison also rejects NaN times.
    if (!(std::abs(segment.timelineEndMs - next.timelineStartMs) <= kAbutToleranceMs)) {
        return nullptr;
    }
    for (const auto& transition : *transitions) {
        const bool clipFade =
            transition->kind == TimelineTransitionKind::fadeIn || transition->kind == TimelineTransitionKind::fadeOut;
        // Fades act on a single clip's edge and are turned into filters by edgeFadeFilterFor, so
        // they never make a crossing.
        if (!clipFade && transition->outgoingClipId == segment.clip->clipId &&
            transition->incomingClipId == next.clip->clipId && transition->durationMs > 0) {
            return transition;
        }
    }
    return nullptr;
}

// Expects the whole clip, not the part cut to the segment, because fades are placed from the
// clip's own start and end. Filter times count from the segment's start. Note that the end is
// passed before the start.
std::string edgeFadeFilterFor(const VideoClip& clip, const TimelineTransitionList& transitions, double segmentEndMs,
                              double segmentStartMs) {
    const double lengthMs = std::max(0.0, clip.sourceOutMs - clip.sourceInMs);
    std::string filter;
    for (const auto& transition : *transitions) {
        const bool fadeIn = transition->kind == TimelineTransitionKind::fadeIn;
        if (!(fadeIn || transition->kind == TimelineTransitionKind::fadeOut) || transition->durationMs < 1) {
            continue;
        }
        if ((fadeIn ? transition->incomingClipId : transition->outgoingClipId) != clip.clipId) {
            continue;
        }
        // Capped at half the clip so a fade in and a fade out cannot overlap: a 2000 ms fade on a
        // 3000 ms clip lasts 1500.
        const double fadeMs = std::min(static_cast<double>(transition->durationMs), lengthMs / 2.0);
        if (fadeIn) {
            const double fadeEndMs = clip.timelineStartMs + fadeMs;
            if (fadeEndMs > segmentStartMs) {
                filter += ",fade=t=in:st=0:d=" +
                          formatFixed((std::min(fadeEndMs, segmentEndMs) - segmentStartMs) / 1000.0, 6);
            }
        } else {
            // For a clip at 1000 lasting 4000 ms with a 1000 ms fade, the fade starts at 4000; in
            // the segment [1000, 5000) that gives st=3.000000 and d=1.000000.
            const double fadeStartMs = clip.timelineStartMs + lengthMs - fadeMs;
            if (fadeStartMs < segmentEndMs) {
                filter += ",fade=t=out:st=" + formatFixed(std::max(fadeStartMs - segmentStartMs, 0.0) / 1000.0, 6) +
                          ":d=" + formatFixed((segmentEndMs - std::max(fadeStartMs, segmentStartMs)) / 1000.0, 6);
            }
        }
    }
    return filter;
}

std::vector<TimelineCompositeExportSegment> buildTimelineCompositeSegments(const MediaAssetsById& assets,
                                                                           const TimelineResolver& resolver,
                                                                           const TimelineTransitionList& transitions,
                                                                           double frameDurationMs) {
    if (!(frameDurationMs > 0.0) || !std::isfinite(frameDurationMs)) {
        return {};
    }
    SegmentPlan plan(assets, frameDurationMs);
    const auto& resolved = resolver.videoSegments();
    // Minus infinity means nothing of the coming clip is planned yet, so the max below yields the
    // clip's own start. After a crossing it holds the overlap's end instead.
    double cursorMs = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const TimelineVideoSegment& segment = resolved[i];
        const VideoClip& clip = *segment.clip;
        const TimelineVideoSegment* next = i + 1 < resolved.size() ? &resolved[i + 1] : nullptr;
        cursorMs = std::max(cursorMs, segment.timelineStartMs);
        const double endMs = segment.timelineEndMs;

        const TimelineTransition::Ptr transition = next ? boundaryTransitionFor(segment, *next, transitions) : nullptr;
        std::optional<TransitionOverlapMs> overlap;
        if (transition) {
            // Each side gives at most half of its free part; the cursor marks what is already planned.
            overlap = transitionOverlapAtCut(endMs, static_cast<double>(transition->durationMs), next->timelineEndMs,
                                             cursorMs);
        }
        const double soloEndMs = overlap ? overlap->startMs : endMs;
        // If a 1000 ms transition between clips at 0-5000 and 5000-9000 overlaps at 4500-5500, the
        // pieces are solo 0-4500, crossing 4500-5500 and solo 5500-9000. A crossing that begins
        // right at the cursor leaves no solo part.
        if (soloEndMs - cursorMs > 0.0) {
            TimelineCompositeExportSegment solo;
            solo.clip = clipOver(clip, cursorMs, soloEndMs);
            solo.asset = plan.assetOf(clip);
            solo.timelineStartMs = cursorMs;
            solo.durationMs = soloEndMs - cursorMs;
            solo.edgeFadeFilter = edgeFadeFilterFor(clip, transitions, soloEndMs, cursorMs);
            plan.addSegment(std::move(solo));
        }
        if (overlap) {
            const VideoClip& incoming = *next->clip;
            TimelineCompositeExportSegment crossing;
            crossing.clip = clipOver(clip, overlap->startMs, overlap->endMs);
            crossing.asset = plan.assetOf(clip);
            crossing.incomingClip = clipOver(incoming, overlap->startMs, overlap->endMs);
            crossing.incomingAsset = plan.assetOf(incoming);
            crossing.transition = transition;
            crossing.timelineStartMs = overlap->startMs;
            crossing.durationMs = overlap->endMs - overlap->startMs;
            plan.addSegment(std::move(crossing));
            // The incoming clip has played up to here, so its solo part must start after the
            // overlap or that span would appear twice.
            cursorMs = overlap->endMs;
        } else {
            cursorMs = -std::numeric_limits<double>::infinity();
        }
    }
    return plan.take();
}

std::optional<double> outputTimeMsFor(const std::vector<TimelineCompositeExportSegment>& segments,
                                      double frameDurationMs, double timelineMs) {
    // Segments are in timeline order without overlap: the last one starting at or before t.
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), timelineMs,
        [](double t, const TimelineCompositeExportSegment& segment) { return t < segment.timelineStartMs; });
    if (after == segments.begin()) {
        return std::nullopt;
    }
    const TimelineCompositeExportSegment& segment = *std::prev(after);
    const double offsetMs = timelineMs - segment.timelineStartMs;
    // True in a gap after the segment and beyond the last one, and also for a NaN time.
    if (!(offsetMs < segment.durationMs)) {
        return std::nullopt;
    }
    // With 40 ms frames, a segment at frame 75 and timeline 5000 plays 5100 at 75 * 40 + 100 =
    // 3100 ms.
    return static_cast<double>(segment.startFrame) * frameDurationMs + offsetMs;
}

TimelineOutputMap timelineOutputMapFor(const std::vector<TimelineCompositeExportSegment>& segments,
                                       double frameDurationMs) {
    std::vector<TimelineOutputStretch> stretches;
    for (const TimelineCompositeExportSegment& segment : segments) {
        const double outputStartMs = static_cast<double>(segment.startFrame) * frameDurationMs;
        const double timelineEndMs = segment.timelineStartMs + segment.durationMs;
        if (!stretches.empty()) {
            TimelineOutputStretch& last = stretches.back();
            const double lastOutputEndMs = last.outputStartMs + (last.timelineEndMs - last.timelineStartMs);
            // Start frames are rounded, so joined segments rarely meet exactly in the output:
            // after 100 ms the next one starts at frame 3, or 120 ms, which is within a 40 ms
            // frame. A run of very short segments, each forced to a whole frame, drifts further
            // and starts a new stretch.
            if (std::abs(segment.timelineStartMs - last.timelineEndMs) <= kAbutToleranceMs &&
                std::abs(outputStartMs - lastOutputEndMs) <= frameDurationMs) {
                // Only the end moves; the output start stays that of the first segment, so the
                // whole run shares one offset.
                last.timelineEndMs = std::max(last.timelineEndMs, timelineEndMs);
                continue;
            }
        }
        stretches.push_back({segment.timelineStartMs, timelineEndMs, outputStartMs});
    }
    return TimelineOutputMap::fromStretches(std::move(stretches));
}

}  // namespace orvelle
