#pragma once

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/timeline.h"

// The timeline panel's geometry: where every row and clip box lies in the content, recomputed
// as one value whenever the panel rebuilds. Content x is measured from the left edge of the
// scrolled content, whose first 116 px are the track-header column (time 0 lies at x = 116);
// the ruler is the content's top 22 px and the track stack lies below it. A stack y is measured
// from the top of the track stack: stack y = content y - 22 + the vertical scroll offset.

namespace orvelle {

inline constexpr double kTimelineHeaderWidthPx = 116.0;
inline constexpr double kTimelineRulerHeightPx = 22.0;
inline constexpr double kTimelineToolbarHeightPx = 32.0;

inline constexpr double kOverlayRowPitchPx = 44.0;
inline constexpr double kOverlayRowHeightPx = 40.0;
inline constexpr double kOverlayRowsTopPx = 6.0;
inline constexpr double kOverlayClipInsetPx = 3.0;
inline constexpr double kOverlayClipHeightPx = 34.0;
inline constexpr double kOverlayClipMinWidthPx = 34.0;

inline constexpr double kGpsRowHeightPx = 30.0;
// The GPS row's share of the stack: its band and the gap below it.
inline constexpr double kGpsRowSpanPx = 36.0;
inline constexpr double kGpsClipInsetPx = 3.0;
inline constexpr double kGpsClipHeightPx = 24.0;
inline constexpr double kGpsClipMinWidthPx = 42.0;

inline constexpr double kVideoRowHeightPx = 72.0;
inline constexpr double kVideoRowGapPx = 6.0;
inline constexpr double kVideoRowPitchPx = kVideoRowHeightPx + kVideoRowGapPx;
inline constexpr double kVideoClipMinWidthPx = 28.0;

inline constexpr double kAudioRowPitchPx = 48.0;
inline constexpr double kAudioRowHeightPx = 44.0;
inline constexpr double kAudioClipInsetPx = 3.0;
inline constexpr double kAudioClipHeightPx = 38.0;
inline constexpr double kAudioClipMinWidthPx = 34.0;

// Clip boxes are this much narrower than their time span, which leaves a gap between touching
// clips.
inline constexpr double kClipBoxShortfallPx = 2.0;
// Whether a clip spanning `spanPx` at this zoom has a box narrower than its least width: such a
// box could not show its frames or label, and the view draws it merged into its row's run.
inline bool clipBoxInRunAt(double spanPx, double minimumWidthPx) {
    return spanPx - kClipBoxShortfallPx < minimumWidthPx;
}
// The smallest zoom the panel ever uses, px per ms.
inline constexpr double kTimelineMinimumPxPerMs = 1e-9;

// One overlay row: its track index and its clips by start time (equal starts in list order).
struct OverlayTimelineRow {
    int64_t trackIndex = 0;
    std::vector<OverlayClip::Ptr> clips;
};

// The overlay rows of the clips, one per used track index, the highest index first (it is drawn
// on top).
std::vector<OverlayTimelineRow> overlayTimelineRows(const OverlayClipList& clips);

// The rows with an empty row for `pendingNewOverlayRow` put first, when it is given, the rows are
// not empty and none of them has that index.
std::vector<OverlayTimelineRow> overlayRowsWithPending(std::vector<OverlayTimelineRow> rows,
                                                       std::optional<int64_t> pendingNewOverlayRow);

// The video rows to show, top first: the timeline's video track indices with the target of a
// running clip move and the row a file drop would create added when new; [0] without any.
std::vector<int64_t> videoTrackIndicesForDisplay(const Timeline& timeline, std::optional<int64_t> moveTargetTrack,
                                                 std::optional<int64_t> fileDropCreateTrack = std::nullopt);

// Row tops of the stack for `overlayRowCount` overlay rows and `videoRowCount` video rows (at
// least one counts).
double gpsRowTop(std::size_t overlayRowCount);
double videoRowsTopY(std::size_t overlayRowCount, bool gpsRowShown);
double videoRowsHeight(std::size_t videoRowCount);
double audioTracksTopY(std::size_t overlayRowCount, bool gpsRowShown, std::size_t videoRowCount);
// The top of the track's row in `visibleVideoTracks` (top first); a track not in the list takes
// the top row's place.
double videoRowTop(std::size_t overlayRowCount, bool gpsRowShown, const std::vector<int64_t>& visibleVideoTracks,
                   int64_t trackIndex);

// The zoom at which a timeline ending at `endMs` fills a tenth of the width right of the header
// column; the smallest zoom when either is too small to tell or not finite.
double minimumTimelineZoom(double maxWidthPx, double endMs);
// The content width at a zoom: 24 px of room after the end, at least 316 px.
double timelineContentWidth(double endMs, double pxPerMs);

// What the layout depends on besides the timeline.
struct TimelineLayoutInputs {
    // The project's zoom, px per ms.
    double projectPxPerMs = 0.04;
    // The size offered to the panel; an infinite or undefined width counts as 0.
    double maxWidthPx = 0.0;
    double maxHeightPx = 0.0;
    // The row an overlay drag would create (shown empty on top).
    std::optional<int64_t> pendingNewOverlayRow;
    // The target row of a running video clip move and the row a running file drop would create.
    std::optional<int64_t> videoMoveTargetTrack;
    std::optional<int64_t> fileDropCreateTrack;

    bool operator==(const TimelineLayoutInputs&) const = default;
};

// One layout pass. Sizes are finite and saturate at the largest int (scroll ranges are ints).
class TimelineLayout {
public:
    struct VideoRow {
        int64_t trackIndex = 0;
        double top = 0.0;
        // By start, equal starts by clip id.
        std::vector<VideoClip::Ptr> clips;
    };
    struct AudioRow {
        AudioTrack::Ptr track;
        double top = 0.0;
        // In the timeline's list order, the order they are painted in.
        std::vector<AudioClip::Ptr> clips;
    };

    TimelineLayout(Timeline::Ptr timeline, const TimelineLayoutInputs& inputs);

    const TimelineLayoutInputs& inputs() const { return inputs_; }
    // This geometry for `timeline` when it differs from this layout's timeline only in overlay
    // clips that keep their ids, rows and times (a text or look edit) and the inputs are the
    // same: the new clips take the old ones' places, and the ones that changed are added to
    // `restyled`. None when anything else differs (the rows would have to be laid out anew).
    std::optional<TimelineLayout> restyledFor(const Timeline::Ptr& timeline, const TimelineLayoutInputs& inputs,
                                              std::vector<OverlayClip::Ptr>& restyled) const;
    // This layout's rows at other inputs that change only the zoom and the offered size: the
    // rows do not depend on either, so they are kept and only the horizontal scale is worked out
    // again. None when anything else differs.
    std::optional<TimelineLayout> rescaledFor(const TimelineLayoutInputs& inputs) const;

    const Timeline::Ptr& timeline() const { return timeline_; }
    // Timeline.endMs.
    double endMs() const { return endMs_; }
    double minimumPxPerMs() const { return minimumPxPerMs_; }
    // The effective zoom: the project's, raised to the minimum.
    double pxPerMs() const { return pxPerMs_; }
    double contentWidth() const { return contentWidth_; }
    // The height of the track stack; one audio row below the last track stays free.
    double contentHeight() const { return contentHeight_; }
    // The offered height without the toolbar row.
    double bodyHeight() const { return bodyHeight_; }

    // Top first, with the pending overlay row.
    const std::vector<OverlayTimelineRow>& overlayRows() const { return overlayRows_; }
    // The index by time of an overlay row (its position in overlayRows()): the position of the
    // first clip, in the row's start order, that ends after `ms`. Clips of a row may overlap, so
    // this reads the latest end of the clips up to each position, not each clip's own end.
    std::size_t firstOverlayClipEndingAfter(std::size_t rowPosition, double ms) const;
    // The highest track index among the overlay clips; 0 without any.
    int64_t highestOverlayTrack() const { return highestOverlayTrack_; }
    bool gpsRowShown() const { return gpsRowShown_; }
    // Top first; never empty.
    const std::vector<int64_t>& visibleVideoTracks() const { return visibleVideoTracks_; }
    const std::vector<VideoRow>& videoRows() const { return videoRows_; }
    const std::vector<AudioRow>& audioRows() const { return audioRows_; }

    // The top of the overlay row of that track; -38 (a row above the first) when it is not shown.
    double overlayRowTop(int64_t trackIndex) const;
    // The row's position in overlayRows(), or none.
    std::optional<std::size_t> overlayRowPosition(int64_t trackIndex) const;
    double gpsRowTop() const;
    double videoRowsTopY() const;
    double videoRowsHeight() const;
    double videoRowTop(int64_t trackIndex) const;
    double audioTracksTopY() const { return audioTracksTopY_; }
    double audioRowTop(std::size_t position) const;
    // The position of the track in the timeline's audio track list, or none.
    std::optional<std::size_t> audioRowPosition(const std::string& trackId) const;

    // Content x of a time, and the time of a content x clamped into the timeline.
    double xForMs(double ms) const;
    double msForContentX(double x) const;
    // Into [0, endMs] when the timeline has an end; otherwise only raised to 0. A time that is no
    // number is 0.
    double clampTimelineMs(double ms) const;

    // Clip boxes in content x and stack y.
    QRectF videoClipBox(const VideoClip& clip) const;
    // A box at a previewed start and duration (a drag not yet committed).
    QRectF videoClipBoxAt(int64_t trackIndex, double startMs, double durationMs) const;
    QRectF gpsClipBox(const GpsStagingClip& clip) const;
    QRectF overlayClipBox(const OverlayClip& clip) const;
    QRectF audioClipBox(const AudioClip& clip, std::size_t rowPosition) const;

private:
    double boxWidth(double durationMs, double minimumPx) const;
    // The zoom, the content width and the body height from the inputs.
    void scaleTo(const TimelineLayoutInputs& inputs);

    Timeline::Ptr timeline_;
    TimelineLayoutInputs inputs_;
    double endMs_ = 0.0;
    double minimumPxPerMs_ = kTimelineMinimumPxPerMs;
    double pxPerMs_ = kTimelineMinimumPxPerMs;
    double contentWidth_ = 0.0;
    double contentHeight_ = 0.0;
    double bodyHeight_ = 0.0;
    std::vector<OverlayTimelineRow> overlayRows_;
    // Per overlay row, the latest end among its clips up to each position.
    std::vector<std::vector<double>> overlayRowReachMs_;
    int64_t highestOverlayTrack_ = 0;
    bool gpsRowShown_ = false;
    std::vector<int64_t> visibleVideoTracks_;
    std::vector<VideoRow> videoRows_;
    std::vector<AudioRow> audioRows_;
    double audioTracksTopY_ = 0.0;
};

}  // namespace orvelle
