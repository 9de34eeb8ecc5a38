/*
 * Finds the clip under a pointer position and time, decides whether it may be cut there, and
 * carries out the cut on the project. The position first picks a row of the track stack, then the
 * time picks a clip in that row. The result is a variant with one alternative per clip kind, which
 * the later steps visit to apply that kind's rule and split call. A target is a snapshot, so
 * applySplit checks it again and lets the project look up the current clip.
 */
#include "timeline_panel/model/cut_target.h"

#include <cmath>

namespace orvelle {

namespace {

// A cut leaves at least this much on each side.
constexpr double kCutMarginMs = 50.0;

// Both edges count, unlike covers, so a point exactly on a row's bottom edge still hits the row.
bool inClosedSpan(double y, double top, double height) {
    return top <= y && y <= top + height;
}

// The end is excluded so that a time where two clips touch belongs to the later one: with clips 0
// to 1000 and 1000 to 2000, time 1000 picks the second.
bool covers(double startMs, double endMs, double timeMs) {
    return startMs <= timeMs && timeMs < endMs;
}

// A cut of a source range: the clip covers the time and the source cut is more than the margin
// inside both ends.
bool sourceCutAllowed(double timelineStartMs, double sourceInMs, double sourceOutMs, double timeMs) {
    // A source range that runs backwards gets length 0, and a span of no length covers no time.
    const double lengthMs = std::max(0.0, sourceOutMs - sourceInMs);
    if (!covers(timelineStartMs, timelineStartMs + lengthMs, timeMs)) {
        return false;
    }
    // For a clip at 1000 on the timeline playing source 200 to 700, time 1100 cuts the source at
    // 300. The strict bounds 250 and 650 allow times between 1050 and 1450, both excluded.
    const double cutMs = timeMs - timelineStartMs + sourceInMs;
    return sourceInMs + kCutMarginMs < cutMs && cutMs < sourceOutMs - kCutMarginMs;
}

// Rows are tried in the order overlay, GPS, video, audio. The first row containing the point
// settles the answer: if none of its clips covers the time, the result is none and no further row
// is searched.
std::optional<CutTarget> cutTargetInStack(const TimelineLayout& layout, double stackY, double timeMs) {
    const auto& overlayRows = layout.overlayRows();
    for (std::size_t i = 0; i < overlayRows.size(); ++i) {
        // Overlay rows are placed by index at a fixed pitch, while the video and audio rows below
        // carry their own top.
        if (inClosedSpan(stackY, kOverlayRowsTopPx + kOverlayRowPitchPx * static_cast<double>(i),
                         kOverlayRowHeightPx)) {
            for (const auto& clip : overlayRows[i].clips) {
                if (covers(clip->timelineStartMs, clip->timelineEndMs, timeMs)) {
                    return CutOverlayTarget{clip};
                }
            }
            return std::nullopt;
        }
    }
    const Timeline& timeline = *layout.timeline();
    if (layout.gpsRowShown() && inClosedSpan(stackY, layout.gpsRowTop(), kGpsRowHeightPx)) {
        for (const auto& clip : *timeline.gpsStagingClips) {
            if (clip->containsTimelineMs(timeMs)) {
                return CutGpsTarget{clip};
            }
        }
        return std::nullopt;
    }
    for (const auto& row : layout.videoRows()) {
        if (inClosedSpan(stackY, row.top, kVideoRowHeightPx)) {
            for (const auto& clip : row.clips) {
                if (covers(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs(), timeMs)) {
                    return CutVideoTarget{clip};
                }
            }
            return std::nullopt;
        }
    }
    for (const auto& row : layout.audioRows()) {
        if (inClosedSpan(stackY, row.top, kAudioRowHeightPx)) {
            for (const auto& clip : row.clips) {
                if (covers(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs, timeMs)) {
                    return CutAudioTarget{clip};
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<CutTarget> cutTargetAt(const TimelineLayout& layout, double contentY, double verticalScrollPx,
                                     double timeMs) {
    if (!std::isfinite(timeMs) || !std::isfinite(contentY) || !std::isfinite(verticalScrollPx) ||
        contentY < kTimelineRulerHeightPx) {
        return std::nullopt;
    }
    // The ruler does not scroll, so it is tested on the unscrolled position above and its height
    // removed before the scroll is added: content 60 with scroll 100 is 138 in the stack.
    return cutTargetInStack(layout, contentY - kTimelineRulerHeightPx + verticalScrollPx, timeMs);
}

bool canSplitTarget(const std::optional<CutTarget>& target, double timeMs) {
    if (!target || !std::isfinite(timeMs)) {
        return false;
    }
    // std::visit needs an overload for each alternative, so a new kind of target won't compile
    // until it has a rule here.
    struct Rule {
        double timeMs;
        bool operator()(const CutAudioTarget& t) const {
            // Measured from the clip's start: a clip of 1000 ms can be cut between 50 and 950 ms,
            // both excluded, and one of 100 ms or less not at all.
            const double intoMs = timeMs - t.clip->timelineStartMs;
            return covers(t.clip->timelineStartMs, t.clip->timelineStartMs + t.clip->durationMs, timeMs) &&
                   intoMs > kCutMarginMs && intoMs < t.clip->durationMs - kCutMarginMs;
        }
        bool operator()(const CutOverlayTarget& t) const {
            return covers(t.clip->timelineStartMs, t.clip->timelineEndMs, timeMs) &&
                   timeMs > t.clip->timelineStartMs + kCutMarginMs && timeMs < t.clip->timelineEndMs - kCutMarginMs;
        }
        bool operator()(const CutVideoTarget& t) const {
            return sourceCutAllowed(t.clip->timelineStartMs, t.clip->sourceInMs, t.clip->sourceOutMs, timeMs);
        }
        bool operator()(const CutGpsTarget& t) const {
            return sourceCutAllowed(t.clip->timelineStartMs, t.clip->sourceInMs, t.clip->sourceOutMs, timeMs);
        }
    };
    return std::visit(Rule{timeMs}, *target);
}

bool applySplit(ProjectState& project, const CutTarget& target, double timeMs) {
    if (!canSplitTarget(target, timeMs)) {
        return false;
    }
    struct Split {
        ProjectState& project;
        double timeMs;
        bool operator()(const CutAudioTarget& t) const { return project.splitAudioClip(t.clip->id, timeMs); }
        bool operator()(const CutOverlayTarget& t) const { return project.splitOverlayClip(t.clip->clipId, timeMs); }
        bool operator()(const CutGpsTarget& t) const { return project.splitGpsStagingClip(t.clip->clipId, timeMs); }
        bool operator()(const CutVideoTarget& t) const {
            // The clip as it is now, which must still cover the time.
            const VideoClip::Ptr clip = project.videoClipById(t.clip->clipId);
            // The video split takes the clip itself, not an id, so the clip is fetched again and
            // its present position tested: it may have moved or gone since the target was found.
            return clip && covers(clip->timelineStartMs, clip->timelineStartMs + clip->durationMs(), timeMs) &&
                   project.splitVideoClip(*clip, timeMs);
        }
    };
    return std::visit(Split{project, timeMs}, target);
}

}  // namespace orvelle
