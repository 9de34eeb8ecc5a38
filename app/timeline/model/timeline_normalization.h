#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "timeline/model/timeline.h"

// The one canonical shape of every timeline the project state stores: video track indexes
// without gaps, overlay rows numbered from 0 with overlapping overlay clips moved apart, per-row
// telemetry policies moved onto the clips, transitions only where their clips still exist and
// meet. Each step returns its input object itself when it changes nothing, so callers tell by
// identity that nothing changed, and checks cheaply first whether it has anything to do: the
// edit entry runs them on every edit.

namespace orvelle {

// pruneTransitions(compactOverlayTracks(compactVideoTrackIndices(timeline))).
Timeline::Ptr normalizeTimeline(const Timeline::Ptr& timeline, std::set<int64_t>& hiddenOverlayTracks);

// Upper video tracks renumbered 1..n in their order; a negative track index becomes 0.
Timeline::Ptr compactVideoTrackIndices(const Timeline::Ptr& timeline);

// Overlay rows renumbered from 0 in their order, the hidden row set rewritten in place to the new
// numbers of the rows still in use, the per-row policy map moved onto the automatic clips of
// its row and emptied, overlapping clips of a row moved apart, and the row count set to the
// number of rows in use (at least 1).
Timeline::Ptr compactOverlayTracks(const Timeline::Ptr& timeline, std::set<int64_t>& hiddenOverlayTracks);

// The list with every clip that overlaps an earlier one of its row (ordered by row, start, id)
// moved to the free start nearest its own; same length and order. The list itself when no two
// clips of one row overlap.
OverlayClipList separateOverlappingOverlayClips(const OverlayClipList& clips);

// The start nearest the wanted one (not below 0) at which a clip of the duration overlaps no
// other clip of the row in `clips`; the clip's own entry is skipped by id. Between two equally
// near starts the earlier candidate (0, the wanted start, then each other clip's start minus the
// duration and its end, in list order) wins.
double freeOverlayStartMs(std::string_view clipId, int64_t trackIndex, double durationMs, double wantedStartMs,
                          const std::vector<OverlayClip::Ptr>& clips);

// Drops fades whose clip is gone or that repeat an earlier fade of the same kind on the same
// clip, and transitions whose clips are gone, lie on different tracks, no longer meet (the cut
// gap is above 0.5 ms) or repeat an earlier transition of the same pair.
Timeline::Ptr pruneTransitions(const Timeline::Ptr& timeline);

// For timelines read from a file or a stored undo step: a video clip that overlaps (by more than
// 1e-6 ms) a clip placed before it on its track moves to a track above it, and the tracks above
// move up with it.
Timeline::Ptr separateOverlappingVideoClips(const Timeline::Ptr& timeline);

// The distinct video track indexes ascending, with 0 first when the timeline has video clips and
// none of them lies on track 0.
std::vector<int64_t> videoTrackIndices(const Timeline& timeline);

}  // namespace orvelle
