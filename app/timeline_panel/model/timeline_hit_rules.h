#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline_panel/model/timeline_layout.h"

// Which row a vertical position of the track stack lands on, for drops and moves. Positions are
// stack y (see timeline_layout.h); the panel converts pointer positions before asking.

namespace orvelle {

// The audio track under a position: a track, the free row below the last track (a new track),
// or none.
struct AudioTrackDropTarget {
    std::optional<std::string> trackId;
    bool newTrack = false;

    bool isNone() const { return !trackId && !newTrack; }
    bool operator==(const AudioTrackDropTarget&) const = default;
};

// The audio rows span one 48 px band per track and the free band below them (only when a track
// exists). A position that is unknown or no number targets none.
AudioTrackDropTarget audioTrackDropTargetAt(const TimelineLayout& layout, std::optional<double> stackY);

// The overlay track an overlay dropped or moved to `stackY` lands on: above the first row a new
// track above the highest used one; inside a row (with the 4 px gap under it) that row's track,
// or a new track for the pending row; below the last row the last row's track. 0 without rows;
// a position that is no number counts as below the last row.
int64_t overlayDropTrackIndex(const TimelineLayout& layout, double stackY);

// The video track a clip moved to `stackY` lands on, with the rows as they were when the move
// began: above the video rows a new track above the highest used one; inside a row its track;
// below the rows, between them or at a position that is no number, the main track (0).
// `visibleVideoTracks` is top first; the timeline's own tracks are used when it is empty.
int64_t videoTrackIndexAtStackY(const Timeline& timeline, std::size_t overlayRowCount, bool gpsRowShown,
                                const std::vector<int64_t>& visibleVideoTracks, double stackY);

}  // namespace orvelle
