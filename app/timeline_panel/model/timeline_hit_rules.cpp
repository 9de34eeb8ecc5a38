/*
 * Turns a vertical position in the track stack into the audio, overlay or video row that a drop or
 * move targets. Each function settles positions outside its rows first. Audio and video rows are
 * then found by dividing by a fixed pitch, overlay rows by walking down their bottom edges. No
 * state is kept between calls.
 */
#include "timeline_panel/model/timeline_hit_rules.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "timeline/model/timeline_normalization.h"

namespace orvelle {

namespace {

// A row owns the gap under it: a drop between two rows lands on the upper one.
constexpr double kOverlayRowReachPx = kOverlayRowHeightPx + (kOverlayRowPitchPx - kOverlayRowHeightPx);

}  // namespace

AudioTrackDropTarget audioTrackDropTargetAt(const TimelineLayout& layout, std::optional<double> stackY) {
    if (!stackY || std::isnan(*stackY)) {
        return {};
    }
    const double top = layout.audioTracksTopY();
    const std::size_t tracks = layout.audioRows().size();
    // One band per track plus the free one: two tracks at 48 px give 144 px, and an offset of 100
    // px gives row 2, the free band.
    const double bottom = top + static_cast<double>(std::max<std::size_t>(1, tracks + 1)) * kAudioRowPitchPx;
    if (*stackY < top || *stackY >= bottom) {
        return {};
    }
    const auto row = static_cast<std::size_t>(std::floor((*stackY - top) / kAudioRowPitchPx));
    if (row < tracks) {
        return {layout.audioRows()[row].track->id, false};
    }
    // Without tracks the single band is still hit, but newTrack stays false, so the result is
    // none.
    return {std::nullopt, tracks >= 1};
}

int64_t overlayDropTrackIndex(const TimelineLayout& layout, double stackY) {
    const auto& rows = layout.overlayRows();
    if (rows.empty()) {
        return 0;
    }
    const int64_t highest = layout.highestOverlayTrack();
    const int64_t above = saturatingAdd(highest, 1);
    if (stackY < kOverlayRowsTopPx) {
        return above;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first bottom edge at or below the position wins. A NaN fails each comparison and
        // falls through to the last row.
        if (stackY <= kOverlayRowsTopPx + kOverlayRowPitchPx * static_cast<double>(i) + kOverlayRowReachPx) {
            return rows[i].trackIndex > highest ? above : rows[i].trackIndex;
        }
    }
    return rows.back().trackIndex;
}

int64_t videoTrackIndexAtStackY(const Timeline& timeline, std::size_t overlayRowCount, bool gpsRowShown,
                                const std::vector<int64_t>& visibleVideoTracks, double stackY) {
    if (std::isnan(stackY)) {
        return 0;
    }
    std::vector<int64_t> rows = visibleVideoTracks;
    if (rows.empty()) {
        // Reversed because row 0 is the top one below.
        rows = videoTrackIndices(timeline);
        std::reverse(rows.begin(), rows.end());
    }
    const double top = videoRowsTopY(overlayRowCount, gpsRowShown);
    if (stackY < top) {
        int64_t highest = 0;
        for (const auto& clip : *timeline.videoClips) {
            highest = std::max(highest, clip->trackIndex);
        }
        return saturatingAdd(highest, 1);
    }
    if (stackY >= top + videoRowsHeight(rows.size())) {
        return 0;
    }
    const auto row = static_cast<std::size_t>(std::floor((stackY - top) / kVideoRowPitchPx));
    return row < rows.size() ? rows[row] : 0;
}

}  // namespace orvelle
