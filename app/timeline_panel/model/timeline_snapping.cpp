/*
 * Finds the times a dragged edge, clip or split point may snap to, and picks the nearest one
 * within a pixel tolerance converted to milliseconds. collectSnapAnchorsMs gathers candidate times
 * from the project; the snap functions then return the adjusted time plus the anchor that caused
 * it, or the input time and no anchor. Release rules drop an anchor once the drag has gone past
 * it, so a drag is not pulled back. The overlay functions take a ready anchor list, so one list
 * can serve many calls.
 */
#include "timeline_panel/model/timeline_snapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace orvelle {

namespace {

// An edge this close to the playhead, or to an anchor, is on it.
constexpr double kOnAnchorToleranceMs = 0.5;

// Guards the divisions by the scale, which turn pixel tolerances into milliseconds.
bool usableZoom(double pxPerMs) {
    return std::isfinite(pxPerMs) && pxPerMs > 0.0;
}

double clipEndMs(const VideoClip& clip) {
    return clip.timelineStartMs + clip.durationMs();
}

// The times in list order with every repeat after the first left out. Sorting (value, place)
// pairs finds the first place of each value in O(n log n); a list search would be quadratic, and
// hash sets (node-based or a flat table) measured slower at these sizes.
std::vector<double> firstOccurrences(std::vector<double> times) {
    std::vector<std::pair<double, uint32_t>> byValue;
    byValue.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        byValue.emplace_back(times[i], static_cast<uint32_t>(i));
    }
    // Pairs with equal values are ordered by place, so the first of each run is the earliest
    // occurrence. The input must hold no NaN, which would break the ordering; collectSnapAnchorsMs
    // filters out non-finite times.
    std::sort(byValue.begin(), byValue.end());
    std::vector<char> keep(times.size(), 0);
    for (std::size_t i = 0; i < byValue.size(); ++i) {
        keep[byValue[i].second] = i == 0 || byValue[i].first != byValue[i - 1].first;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (keep[i]) {
            // Compacting in place works because kept never runs ahead of i. For example, 0, 900,
            // 500, 0, 900 becomes 0, 900, 500.
            times[kept++] = times[i];
        }
    }
    times.resize(kept);
    return times;
}

// Whether an overlay edge at `positionMs`, which began at `originMs`, ignores the anchor: it
// has been dragged past it, or it began on it and has moved away.
bool overlayAnchorReleased(double anchorMs, double originMs, double positionMs) {
    // With an origin of 800 and an anchor of 1000, position 995 can still snap but 1010 cannot.
    // With an origin of 1000.2 the edge began on the anchor, so it holds at 1000.3 and lets go at
    // 1001.
    if (std::abs(anchorMs - originMs) >= kOnAnchorToleranceMs) {
        return (originMs < anchorMs && anchorMs < positionMs) || (positionMs < anchorMs && anchorMs < originMs);
    }
    return std::abs(positionMs - anchorMs) >= kOnAnchorToleranceMs;
}

double overlayToleranceMs(double anchorMs, double effectivePlayheadMs, double pxPerMs) {
    // Any anchor lying on the playhead gets the playhead tolerance, even when a clip edge supplied
    // that time. At 0.1 px per ms, each pixel of tolerance is worth 10 ms.
    const bool onPlayhead = std::abs(anchorMs - effectivePlayheadMs) < kOnAnchorToleranceMs;
    return (onPlayhead ? kSnapTolerancePx : kOverlaySnapTolerancePx) / pxPerMs;
}

}  // namespace

double snapContentEndMs(const Timeline& timeline) {
    double videoEnd = 0.0;
    for (const auto& clip : *timeline.videoClips) {
        if (const double end = clipEndMs(*clip); std::isfinite(end)) {
            videoEnd = std::max(videoEnd, end);
        }
    }
    // Without a video clip that ends after zero, the end of the whole timeline stands in.
    return videoEnd > 0.0 ? videoEnd : timeline.endMs();
}

// The order of the result matters: the snap functions let a later anchor win a tie. Times come as
// zero, content end, playhead, video, overlay, audio, then GPS, and a repeated time keeps its
// first place.
std::vector<double> collectSnapAnchorsMs(const ProjectState& project, const std::string& excludeClipId,
                                         SnapAnchorOptions options) {
    const Timeline& timeline = *project.timeline();
    std::vector<double> times;
    // Upper bound: three fixed times plus a start and an end per clip, so collecting never
    // reallocates.
    times.reserve(3 + 2 * (timeline.videoClips->size() + timeline.overlayClips->size() +
                           (options.includeAudio ? timeline.audioClips->size() : 0) +
                           (options.includeGps ? timeline.gpsStagingClips->size() : 0)));
    const auto add = [&times](double ms) {
        // A clip that starts where the one before it ends repeats the time just collected.
        if (std::isfinite(ms) && (times.empty() || times.back() != ms)) {
            times.push_back(ms);
        }
    };
    const auto excluded = [&excludeClipId](const std::string& id) {
        // An empty id excludes nothing, even a clip whose own id is empty.
        return !excludeClipId.empty() && id == excludeClipId;
    };
    add(0.0);
    add(snapContentEndMs(timeline));
    if (options.includePlayhead) {
        add(options.useEffectivePlayhead ? project.effectivePlayheadMs() : project.playheadMs());
    }
    for (const auto& clip : *timeline.videoClips) {
        if (!excluded(clip->clipId)) {
            add(clip->timelineStartMs);
            add(clipEndMs(*clip));
        }
    }
    for (const auto& clip : *timeline.overlayClips) {
        if (!excluded(clip->clipId)) {
            add(clip->timelineStartMs);
            add(clip->timelineEndMs);
        }
    }
    if (options.includeAudio) {
        for (const auto& clip : *timeline.audioClips) {
            if (!excluded(clip->id)) {
                add(clip->timelineStartMs);
                add(clip->timelineStartMs + clip->durationMs);
            }
        }
    }
    if (options.includeGps) {
        for (const auto& clip : *timeline.gpsStagingClips) {
            if (!excluded(clip->clipId)) {
                add(clip->timelineStartMs);
                add(clip->timelineStartMs + clip->lengthMs());
            }
        }
    }
    return firstOccurrences(std::move(times));
}

// Here anchorMs is where the drag began, and the playhead is what gets released. Starting at 0
// with the playhead at 1000, a time of 1000 still snaps and 1001 does not. A drag that began on
// the playhead releases it after moving 0.5 ms away.
bool playheadSnapReleased(double anchorMs, double timeMs, double playheadMs) {
    if (std::abs(anchorMs - playheadMs) >= kOnAnchorToleranceMs) {
        return (anchorMs < playheadMs && playheadMs < timeMs) || (timeMs < playheadMs && playheadMs < anchorMs);
    }
    return std::abs(timeMs - playheadMs) >= kOnAnchorToleranceMs;
}

// Without a drag origin there is nothing to release from, so the playhead stays a candidate.
bool includePlayheadAnchor(const ProjectState& project, std::optional<double> playheadSnapAnchorMs, double timeMs) {
    return !playheadSnapAnchorMs || !playheadSnapReleased(*playheadSnapAnchorMs, timeMs, project.playheadMs());
}

bool includePlayheadForSpan(const ProjectState& project, double dragStartMs, double candidateStartMs,
                            double durationMs) {
    const double playheadMs = project.playheadMs();
    // Once either edge releases the playhead, it is dropped for both. A 2000 ms clip dragged from
    // 0 with the playhead at 2500 loses it at start 600, where its end reaches 2600, so the start
    // will not catch on it later.
    return !playheadSnapReleased(dragStartMs, candidateStartMs, playheadMs) &&
           !playheadSnapReleased(dragStartMs + durationMs, candidateStartMs + durationMs, playheadMs);
}

SnapResult snapTimeMs(const ProjectState& project, const std::string& excludeClipId, double timeMs, double pxPerMs,
                      std::optional<double> playheadSnapAnchorMs) {
    if (!std::isfinite(timeMs) || !usableZoom(pxPerMs)) {
        return {timeMs, std::nullopt};
    }
    const bool includePlayhead = includePlayheadAnchor(project, playheadSnapAnchorMs, timeMs);
    double toleranceMs = kSnapTolerancePx / pxPerMs;
    std::optional<double> best;
    for (const double anchor : collectSnapAnchorsMs(project, excludeClipId, {.includePlayhead = includePlayhead})) {
        const double distance = std::abs(anchor - timeMs);
        if (distance <= toleranceMs) {
            best = anchor;
            // The tolerance shrinks to the best distance so far, so only an equal or nearer anchor
            // can replace it. For time 1000, anchors 950 and 1050 tie and the later in the list
            // wins.
            toleranceMs = distance;
        }
    }
    return best ? SnapResult{*best, best} : SnapResult{timeMs, std::nullopt};
}

SnapResult snapGpsClipStartMs(const ProjectState& project, const GpsStagingClip& clip, double candidateStartMs,
                              double pxPerMs, double dragStartMs) {
    if (!std::isfinite(candidateStartMs) || !std::isfinite(dragStartMs) || !usableZoom(pxPerMs)) {
        return {candidateStartMs, std::nullopt};
    }
    const double durationMs = clip.lengthMs();
    const bool includePlayhead = includePlayheadForSpan(project, dragStartMs, candidateStartMs, durationMs);
    double toleranceMs = kSnapTolerancePx / pxPerMs;
    std::optional<SnapResult> best;
    for (const double anchor : collectSnapAnchorsMs(project, clip.clipId, {.includePlayhead = includePlayhead})) {
        if (const double distance = std::abs(anchor - candidateStartMs); distance <= toleranceMs) {
            best = SnapResult{anchor, anchor};
            toleranceMs = distance;
        }
        if (const double distance = std::abs(anchor - (candidateStartMs + durationMs)); distance <= toleranceMs) {
            // An end match moves the start back by the duration but reports the anchor the end
            // touched. With duration 2000, candidate 3010 and anchor 5000, the end at 5010 is 10
            // off, so the result is start 3000 with anchor 5000.
            best = SnapResult{anchor - durationMs, anchor};
            toleranceMs = distance;
        }
    }
    return best.value_or(SnapResult{candidateStartMs, std::nullopt});
}

// The playhead is the only target here, and a distance of exactly the tolerance still snaps.
SnapResult snapSplitTimeMs(double playheadMs, double timeMs, double pxPerMs) {
    if (std::isfinite(timeMs) && usableZoom(pxPerMs) &&
        std::abs(timeMs - playheadMs) <= kSplitSnapTolerancePx / pxPerMs) {
        return {playheadMs, playheadMs};
    }
    return {timeMs, std::nullopt};
}

// The effective playhead is collected here, so callers should pass that same time to the overlay
// snap functions, which choose the tolerance by it.
std::vector<double> overlaySnapAnchorsMs(const ProjectState& project, const std::string& clipId) {
    return collectSnapAnchorsMs(project, clipId,
                                {.includeAudio = true, .includeGps = false, .useEffectivePlayhead = true});
}

SnapResult snapOverlayEdgeMs(const std::vector<double>& anchorsMs, double effectivePlayheadMs, double timeMs,
                             double originMs, double lowerMs, std::optional<double> upperMs, double pxPerMs) {
    if (!std::isfinite(timeMs) || !std::isfinite(originMs) || !usableZoom(pxPerMs)) {
        return {timeMs, std::nullopt};
    }
    std::optional<double> best;
    double bestDistance = 0.0;
    for (const double anchor : anchorsMs) {
        // Anchors outside the allowed range are skipped before distances are compared, so a near
        // but forbidden one cannot hide a valid one farther off. A missing upper limit leaves that
        // side open.
        if (anchor < lowerMs || (upperMs && anchor > *upperMs) || overlayAnchorReleased(anchor, originMs, timeMs)) {
            continue;
        }
        const double distance = std::abs(anchor - timeMs);
        // The tolerance differs between anchors, so the best distance is tracked apart from it
        // rather than by shrinking one shared value.
        if (distance <= overlayToleranceMs(anchor, effectivePlayheadMs, pxPerMs) &&
            (!best || distance <= bestDistance)) {
            best = anchor;
            bestDistance = distance;
        }
    }
    return best ? SnapResult{*best, best} : SnapResult{timeMs, std::nullopt};
}

SnapResult snapOverlayMoveStartMs(const std::vector<double>& anchorsMs, double effectivePlayheadMs, double startMs,
                                  double originStartMs, double durationMs, double maxStartMs, double pxPerMs) {
    if (!std::isfinite(startMs) || !std::isfinite(originStartMs) || !std::isfinite(durationMs) ||
        !usableZoom(pxPerMs)) {
        return {startMs, std::nullopt};
    }
    const double endMs = startMs + durationMs;
    const double originEndMs = originStartMs + durationMs;
    std::optional<SnapResult> best;
    double bestDistance = 0.0;
    // Records a start only if it lies between 0 and maxStartMs. A rejected one leaves bestDistance
    // alone, so a farther anchor that fits can still win.
    const auto offer = [&](double snappedStartMs, double anchor, double distance, double toleranceMs) {
        if (distance <= toleranceMs && (!best || distance <= bestDistance) && snappedStartMs >= 0.0 &&
            snappedStartMs <= maxStartMs) {
            best = SnapResult{snappedStartMs, anchor};
            bestDistance = distance;
        }
    };
    for (const double anchor : anchorsMs) {
        // An anchor released by either edge is skipped for both, as includePlayheadForSpan does
        // for the playhead.
        if (overlayAnchorReleased(anchor, originStartMs, startMs) ||
            overlayAnchorReleased(anchor, originEndMs, endMs)) {
            continue;
        }
        const double toleranceMs = overlayToleranceMs(anchor, effectivePlayheadMs, pxPerMs);
        offer(anchor, anchor, std::abs(anchor - startMs), toleranceMs);
        // Offered second, so when both edges are equally far from the same anchor, the end match
        // wins if its start is in range.
        offer(anchor - durationMs, anchor, std::abs(anchor - endMs), toleranceMs);
    }
    return best.value_or(SnapResult{startMs, std::nullopt});
}

}  // namespace orvelle
