/*
 * Turns a timeline and the panel's inputs into row positions, a horizontal scale and clip boxes.
 * The free functions stack the sections downwards (overlay rows, GPS row, video rows, audio rows),
 * each top derived from what lies above it, so a changed height or row count moves everything
 * below. The layout's constructor runs them once and keeps the rows; the box methods combine those
 * rows with the stored zoom on demand. Only scaleTo sets the zoom and the sizes derived from it,
 * which lets rescaledFor keep the rows, while restyledFor keeps the geometry and swaps clips.
 */
#include "timeline_panel/model/timeline_layout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/clamp.h"
#include "timeline/model/source_time_order.h"
#include "timeline/model/timeline_normalization.h"
#include "timeline/model/video_clip_edits.h"

namespace orvelle {

namespace {

// The stack's margins: above the first overlay row's top inset, between the rows and the
// audio rows, and below the free audio row.
constexpr double kStackTopMarginPx = 8.0;
constexpr double kAudioGapPx = 8.0;
constexpr double kStackBottomMarginPx = 8.0;
constexpr double kMinimumContentWidthPx = 316.0;
constexpr double kContentEndMarginPx = 24.0;
// The whole timeline fills this share of the width right of the header column at the minimum zoom.
constexpr double kMinimumZoomWidthShare = 0.1;

// A size in px as a scroll range can hold it.
double saturatedExtentPx(double px) {
    // NaN is caught first because std::clamp would hand it back unchanged. Infinity saturates at
    // the largest int and negative sizes become 0.
    return std::isnan(px) ? 0.0 : std::clamp(px, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
}

// Unlike saturatedExtentPx, infinity becomes 0 here: an unbounded offer gives no size to scale to,
// and minimumTimelineZoom then falls back to the smallest zoom.
double usableOfferedSize(double px) {
    return std::isfinite(px) ? std::max(0.0, px) : 0.0;
}

std::size_t atLeastOneRow(std::size_t rows) {
    return std::max<std::size_t>(1, rows);
}

// The position follows from the list's order, not from the track number: in [5, 2, 0] track 2 is
// at position 1.
std::optional<std::size_t> positionInRows(const std::vector<int64_t>& tracksTopFirst, int64_t trackIndex) {
    const auto found = std::find(tracksTopFirst.begin(), tracksTopFirst.end(), trackIndex);
    if (found == tracksTopFirst.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - tracksTopFirst.begin());
}

}  // namespace

// Sorts a copy of the pointers, so the timeline's own list keeps its order. Sorting by track first
// makes each row one unbroken run, which is why comparing with the last row alone is enough to
// group the clips.
std::vector<OverlayTimelineRow> overlayTimelineRows(const OverlayClipList& clips) {
    std::vector<OverlayClip::Ptr> ordered(clips->begin(), clips->end());
    // The sort has to be stable: clips of one track with equal starts compare as equal, and only
    // stability keeps them in list order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const OverlayClip::Ptr& a, const OverlayClip::Ptr& b) {
        if (a->trackIndex != b->trackIndex) {
            return a->trackIndex > b->trackIndex;
        }
        return sourceTimeBefore(a->timelineStartMs, b->timelineStartMs);
    });
    std::vector<OverlayTimelineRow> rows;
    for (auto& clip : ordered) {
        if (rows.empty() || rows.back().trackIndex != clip->trackIndex) {
            rows.push_back({clip->trackIndex, {}});
        }
        rows.back().clips.push_back(std::move(clip));
    }
    return rows;
}

std::vector<OverlayTimelineRow> overlayRowsWithPending(std::vector<OverlayTimelineRow> rows,
                                                       std::optional<int64_t> pendingNewOverlayRow) {
    if (!pendingNewOverlayRow || rows.empty() ||
        std::any_of(rows.begin(), rows.end(),
                    [&](const OverlayTimelineRow& row) { return row.trackIndex == *pendingNewOverlayRow; })) {
        return rows;
    }
    // The pending row goes on top whatever its index: rows 3 and 1 with pending 2 become 2, 3, 1.
    // The result is therefore not always in descending order, and lookups by track must search
    // rather than bisect.
    rows.insert(rows.begin(), OverlayTimelineRow{*pendingNewOverlayRow, {}});
    return rows;
}

std::vector<int64_t> videoTrackIndicesForDisplay(const Timeline& timeline, std::optional<int64_t> moveTargetTrack,
                                                 std::optional<int64_t> fileDropCreateTrack) {
    std::vector<int64_t> tracks = videoTrackIndices(timeline);
    // Each extra is checked against the list as it grows, so a move and a file drop that name the
    // same new track add one row: [0, 1] with both targets 2 ends as [2, 1, 0].
    for (const auto extra : {moveTargetTrack, fileDropCreateTrack}) {
        if (extra && std::find(tracks.begin(), tracks.end(), *extra) == tracks.end()) {
            tracks.push_back(*extra);
        }
    }
    if (tracks.empty()) {
        tracks.push_back(0);
    }
    std::sort(tracks.begin(), tracks.end(), std::greater<>());
    return tracks;
}

// Two overlay rows give 8 + 6 + 2 × 44 = 102.
double gpsRowTop(std::size_t overlayRowCount) {
    return kStackTopMarginPx + kOverlayRowsTopPx + kOverlayRowPitchPx * static_cast<double>(overlayRowCount);
}

double videoRowsTopY(std::size_t overlayRowCount, bool gpsRowShown) {
    return gpsRowTop(overlayRowCount) + (gpsRowShown ? kGpsRowSpanPx : 0.0);
}

// No gap follows the last row: two rows take 2 × 72 + 6 = 150. A count of zero is measured as one
// row, 72 px, in step with the fallback track of videoTrackIndicesForDisplay.
double videoRowsHeight(std::size_t videoRowCount) {
    const auto rows = static_cast<double>(atLeastOneRow(videoRowCount));
    return kVideoRowHeightPx * rows + kVideoRowGapPx * (rows - 1.0);
}

// With two overlay rows, the GPS row and two video rows: 102 + 36 + 150 + 8 = 296.
double audioTracksTopY(std::size_t overlayRowCount, bool gpsRowShown, std::size_t videoRowCount) {
    return videoRowsTopY(overlayRowCount, gpsRowShown) + videoRowsHeight(videoRowCount) + kAudioGapPx;
}

double videoRowTop(std::size_t overlayRowCount, bool gpsRowShown, const std::vector<int64_t>& visibleVideoTracks,
                   int64_t trackIndex) {
    const std::size_t position = positionInRows(visibleVideoTracks, trackIndex).value_or(0);
    return videoRowsTopY(overlayRowCount, gpsRowShown) + kVideoRowPitchPx * static_cast<double>(position);
}

double minimumTimelineZoom(double maxWidthPx, double endMs) {
    const double width = usableOfferedSize(maxWidthPx);
    // Written as a negated comparison so that a NaN end is caught as well as zero and negative
    // ones. The width test keeps the share below from being zero or negative.
    if (!(endMs > 0.0) || !std::isfinite(endMs) || width <= kTimelineHeaderWidthPx) {
        return kTimelineMinimumPxPerMs;
    }
    // A width of 1116 px and an end at 100,000 ms give 1000 × 0.1 / 100,000 = 0.001 px per ms.
    return std::max(kTimelineMinimumPxPerMs, (width - kTimelineHeaderWidthPx) * kMinimumZoomWidthShare / endMs);
}

// An end at 10,000 ms at zoom 0.04 needs 400 + 116 + 24 = 540 px; one at 1,000 ms would need 180
// and gets the minimum of 316.
double timelineContentWidth(double endMs, double pxPerMs) {
    return saturatedExtentPx(
        std::max(kMinimumContentWidthPx, endMs * pxPerMs + kTimelineHeaderWidthPx + kContentEndMarginPx));
}

// The timeline must not be null. The order of the steps matters, since later ones read members
// that earlier ones set.
TimelineLayout::TimelineLayout(Timeline::Ptr timeline, const TimelineLayoutInputs& inputs)
    : timeline_(std::move(timeline)) {
    const Timeline& edit = *timeline_;
    endMs_ = edit.endMs();
    // Needs endMs_, from which both the minimum zoom and the content width are worked out.
    scaleTo(inputs);

    // Reads the clips rather than the rows, so a pending row does not raise the highest track.
    for (const auto& clip : *edit.overlayClips) {
        highestOverlayTrack_ = std::max(highestOverlayTrack_, clip->trackIndex);
    }
    overlayRows_ = overlayRowsWithPending(overlayTimelineRows(edit.overlayClips), inputs.pendingNewOverlayRow);
    overlayRowReachMs_.reserve(overlayRows_.size());
    for (const OverlayTimelineRow& row : overlayRows_) {
        std::vector<double> reach;
        reach.reserve(row.clips.size());
        // A running maximum: clips ending at 100, 400 and 250 ms give 100, 400, 400. It never
        // falls, which the binary search in firstOverlayClipEndingAfter relies on.
        double latest = -std::numeric_limits<double>::infinity();
        for (const auto& clip : row.clips) {
            latest = std::max(latest, clip->timelineEndMs);
            reach.push_back(latest);
        }
        overlayRowReachMs_.push_back(std::move(reach));
    }
    gpsRowShown_ = !edit.gpsStagingClips->empty();
    visibleVideoTracks_ = videoTrackIndicesForDisplay(edit, inputs.videoMoveTargetTrack, inputs.fileDropCreateTrack);

    // videoRowTop reads the overlay rows, the GPS flag and the visible tracks, so all three must
    // be in place by now.
    videoRows_.reserve(visibleVideoTracks_.size());
    for (const int64_t track : visibleVideoTracks_) {
        videoRows_.push_back({track, videoRowTop(track), videoClipsOnTrack(edit, track)});
    }

    // Qualified because the member of the same name hides the free function. It must be set before
    // the loop below, where audioRowTop adds to it.
    audioTracksTopY_ = orvelle::audioTracksTopY(overlayRows_.size(), gpsRowShown_, visibleVideoTracks_.size());
    std::unordered_map<std::string, std::size_t> rowOfTrack;
    audioRows_.reserve(edit.audioTracks->size());
    for (const auto& track : *edit.audioTracks) {
        // emplace keeps the first row of a repeated id, the same one audioRowPosition finds.
        rowOfTrack.emplace(track->id, audioRows_.size());
        audioRows_.push_back({track, audioRowTop(audioRows_.size()), {}});
    }
    for (const auto& clip : *edit.audioClips) {
        // A clip whose track id is not in the track list gets no row and is left out of the
        // layout.
        if (const auto found = rowOfTrack.find(clip->trackId); found != rowOfTrack.end()) {
            audioRows_[found->second].clips.push_back(clip);
        }
    }
    // The extra 1.0 is the free row: two tracks starting at 296 give 296 + 3 × 48 + 8 = 448.
    contentHeight_ = saturatedExtentPx(
        audioTracksTopY_ + kAudioRowPitchPx * (static_cast<double>(audioRows_.size()) + 1.0) + kStackBottomMarginPx);
}

void TimelineLayout::scaleTo(const TimelineLayoutInputs& inputs) {
    inputs_ = inputs;
    minimumPxPerMs_ = minimumTimelineZoom(inputs.maxWidthPx, endMs_);
    const double projectZoom = inputs.projectPxPerMs;
    // The zoom is at least kTimelineMinimumPxPerMs even for an undefined project zoom, so
    // msForContentX never divides by zero.
    pxPerMs_ = std::isfinite(projectZoom) ? std::max(projectZoom, minimumPxPerMs_) : minimumPxPerMs_;
    contentWidth_ = timelineContentWidth(endMs_, pxPerMs_);
    bodyHeight_ = saturatedExtentPx(usableOfferedSize(inputs.maxHeightPx) - kTimelineToolbarHeightPx);
}

// Compares just the inputs that decide which rows exist. An input added later that affects rows
// has to be compared here too, or stale rows would be kept.
std::optional<TimelineLayout> TimelineLayout::rescaledFor(const TimelineLayoutInputs& inputs) const {
    if (inputs.pendingNewOverlayRow != inputs_.pendingNewOverlayRow ||
        inputs.videoMoveTargetTrack != inputs_.videoMoveTargetTrack ||
        inputs.fileDropCreateTrack != inputs_.fileDropCreateTrack) {
        return std::nullopt;
    }
    TimelineLayout rescaled = *this;
    rescaled.scaleTo(inputs);
    return rescaled;
}

std::optional<TimelineLayout> TimelineLayout::restyledFor(const Timeline::Ptr& timeline,
                                                          const TimelineLayoutInputs& inputs,
                                                          std::vector<OverlayClip::Ptr>& restyled) const {
    const Timeline& before = *timeline_;
    const Timeline& after = *timeline;
    if (!(inputs == inputs_) || before.videoClips != after.videoClips ||
        before.gpsStagingClips != after.gpsStagingClips || before.audioTracks != after.audioTracks ||
        before.audioClips != after.audioClips || before.transitions != after.transitions ||
        before.overlayTrackCount != after.overlayTrackCount ||
        before.overlayClips->size() != after.overlayClips->size()) {
        return std::nullopt;
    }
    // Old clip to new, for the few that changed.
    std::unordered_map<const OverlayClip*, OverlayClip::Ptr> replaced;
    // Clips are paired by list position, which the size check above makes valid; a reordered list
    // fails the id comparison and is refused.
    for (std::size_t i = 0; i < before.overlayClips->size(); ++i) {
        const OverlayClip::Ptr& old = (*before.overlayClips)[i];
        const OverlayClip::Ptr& now = (*after.overlayClips)[i];
        if (old == now) continue;
        // Row order and reach read the track and the times; the boxes read nothing else.
        if (old->clipId != now->clipId || old->trackIndex != now->trackIndex ||
            old->timelineStartMs != now->timelineStartMs || old->timelineEndMs != now->timelineEndMs) {
            return std::nullopt;
        }
        replaced.emplace(old.get(), now);
    }
    // The last refusal comes before anything is added to `restyled`, so the caller's list is
    // unchanged whenever the result is none.
    if (before.overlayTelemetryPolicies != after.overlayTelemetryPolicies) return std::nullopt;
    TimelineLayout next = *this;
    next.timeline_ = timeline;
    if (replaced.empty()) return next;
    // The reach lists and row tops copied from this layout stay right because the replaced clips
    // kept their tracks and times. `restyled` is appended to in row order, not cleared.
    for (OverlayTimelineRow& row : next.overlayRows_) {
        for (OverlayClip::Ptr& clip : row.clips) {
            if (const auto found = replaced.find(clip.get()); found != replaced.end()) {
                clip = found->second;
                restyled.push_back(clip);
            }
        }
    }
    return next;
}

std::optional<std::size_t> TimelineLayout::overlayRowPosition(int64_t trackIndex) const {
    for (std::size_t position = 0; position < overlayRows_.size(); ++position) {
        if (overlayRows_[position].trackIndex == trackIndex) {
            return position;
        }
    }
    return std::nullopt;
}

double TimelineLayout::overlayRowTop(int64_t trackIndex) const {
    const auto position = overlayRowPosition(trackIndex);
    const double slot = position ? static_cast<double>(*position) : -1.0;
    return kOverlayRowsTopPx + kOverlayRowPitchPx * slot;
}

double TimelineLayout::gpsRowTop() const {
    return orvelle::gpsRowTop(overlayRows_.size());
}

double TimelineLayout::videoRowsTopY() const {
    return orvelle::videoRowsTopY(overlayRows_.size(), gpsRowShown_);
}

double TimelineLayout::videoRowsHeight() const {
    return orvelle::videoRowsHeight(visibleVideoTracks_.size());
}

double TimelineLayout::videoRowTop(int64_t trackIndex) const {
    return orvelle::videoRowTop(overlayRows_.size(), gpsRowShown_, visibleVideoTracks_, trackIndex);
}

double TimelineLayout::audioRowTop(std::size_t position) const {
    return audioTracksTopY_ + kAudioRowPitchPx * static_cast<double>(position);
}

std::optional<std::size_t> TimelineLayout::audioRowPosition(const std::string& trackId) const {
    for (std::size_t position = 0; position < audioRows_.size(); ++position) {
        if (audioRows_[position].track->id == trackId) {
            return position;
        }
    }
    return std::nullopt;
}

double TimelineLayout::xForMs(double ms) const {
    return ms * pxPerMs_ + kTimelineHeaderWidthPx;
}

// The inverse of xForMs: at zoom 0.04, x = 516 is 400 / 0.04 = 10,000 ms. An x within the header
// column gives a negative time, which the clamp raises to 0.
double TimelineLayout::msForContentX(double x) const {
    return clampTimelineMs((x - kTimelineHeaderWidthPx) / pxPerMs_);
}

double TimelineLayout::clampTimelineMs(double ms) const {
    if (std::isnan(ms)) {
        return 0.0;
    }
    // With an end, positive infinity lands on the end; without one there is no upper bound to land
    // on, so it becomes 0.
    if (endMs_ > 0.0) {
        return std::clamp(ms, 0.0, endMs_);
    }
    return std::isfinite(ms) ? std::max(0.0, ms) : 0.0;
}

// At zoom 0.04 a clip of 1,000 ms is 40 - 2 = 38 px wide. One of 500 ms would be 18 and is raised
// to the minimum, so a short clip's box can reach past its time span.
double TimelineLayout::boxWidth(double durationMs, double minimumPx) const {
    return saturatedExtentPx(std::max(minimumPx, durationMs * pxPerMs_ - kClipBoxShortfallPx));
}

QRectF TimelineLayout::videoClipBox(const VideoClip& clip) const {
    return videoClipBoxAt(clip.trackIndex, clip.timelineStartMs, clip.durationMs());
}

// With reach 100, 400, 400, a time of 100 gives position 1, as a clip ending exactly then does not
// count, and 400 gives 3, the row's size, meaning none. Later clips may still have ended before
// `ms`, so each needs its own check. An unknown row gives 0.
std::size_t TimelineLayout::firstOverlayClipEndingAfter(std::size_t rowPosition, double ms) const {
    if (rowPosition >= overlayRowReachMs_.size()) return 0;
    const std::vector<double>& reach = overlayRowReachMs_[rowPosition];
    return static_cast<std::size_t>(std::upper_bound(reach.begin(), reach.end(), ms) - reach.begin());
}

QRectF TimelineLayout::videoClipBoxAt(int64_t trackIndex, double startMs, double durationMs) const {
    return {xForMs(startMs), videoRowTop(trackIndex), boxWidth(durationMs, kVideoClipMinWidthPx), kVideoRowHeightPx};
}

QRectF TimelineLayout::gpsClipBox(const GpsStagingClip& clip) const {
    return {xForMs(clip.timelineStartMs), gpsRowTop() + kGpsClipInsetPx, boxWidth(clip.lengthMs(), kGpsClipMinWidthPx),
            kGpsClipHeightPx};
}

QRectF TimelineLayout::overlayClipBox(const OverlayClip& clip) const {
    return {xForMs(clip.timelineStartMs), overlayRowTop(clip.trackIndex) + kOverlayClipInsetPx,
            boxWidth(clip.timelineEndMs - clip.timelineStartMs, kOverlayClipMinWidthPx), kOverlayClipHeightPx};
}

// The row comes from the caller, since an audio clip names its track by id; audioRowPosition turns
// that id into a position.
QRectF TimelineLayout::audioClipBox(const AudioClip& clip, std::size_t rowPosition) const {
    return {xForMs(clip.timelineStartMs), audioRowTop(rowPosition) + kAudioClipInsetPx,
            boxWidth(clip.durationMs, kAudioClipMinWidthPx), kAudioClipHeightPx};
}

}  // namespace orvelle
