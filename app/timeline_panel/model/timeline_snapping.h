#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/model/project_state.h"

// How the timeline pulls a dragged time towards the meaningful times near it: time 0, the end of
// the content, the playhead and the edges of other clips. Tolerances are screen pixels turned
// into milliseconds with the layout's zoom. A time, zoom or tolerance that is no finite number
// (or a zoom of 0 or less) snaps to nothing.

namespace orvelle {

inline constexpr double kSnapTolerancePx = 8.0;
inline constexpr double kSplitSnapTolerancePx = 10.0;
// Overlay clips snap to anchors other than the playhead from this close only.
inline constexpr double kOverlaySnapTolerancePx = 4.0;

struct SnapResult {
    // The time to use.
    double ms = 0.0;
    // The anchor taken; none when nothing snapped, and then ms is the input time.
    std::optional<double> anchorMs;
};

struct SnapAnchorOptions {
    bool includeAudio = false;
    bool includeGps = true;
    bool includePlayhead = true;
    // The preview playhead, when one is set, instead of the playhead.
    bool useEffectivePlayhead = false;
};

// The latest end over the video clips when it is above 0, else Timeline.endMs: how far a moved
// overlay may reach.
double snapContentEndMs(const Timeline& timeline);

// The anchor times, each once and in the order first collected: 0, the content end, the
// playhead, then the start and end of every video, overlay, audio (when asked) and GPS staging
// (when asked) clip other than `excludeClipId`, each kind in list order. Times that are not
// finite are left out. An empty id excludes nothing.
std::vector<double> collectSnapAnchorsMs(const ProjectState& project, const std::string& excludeClipId,
                                         SnapAnchorOptions options = {});

// The playhead release rule. An edge that began at `anchorMs` (where it was when the drag began)
// has left the playhead once it was dragged across it, or, when it began on the playhead (within
// 0.5 ms), once it is 0.5 ms or more away from it.
bool playheadSnapReleased(double anchorMs, double timeMs, double playheadMs);
// Whether the playhead counts as an anchor for an edge now at `timeMs`: always without a drag
// origin, else while the edge has not left it.
bool includePlayheadAnchor(const ProjectState& project, std::optional<double> playheadSnapAnchorMs, double timeMs);
// For a moved span: false once either edge has left the playhead since the drag began.
bool includePlayheadForSpan(const ProjectState& project, double dragStartMs, double candidateStartMs,
                            double durationMs);

// One time (a clip edge, a drop time) snapped to the nearest anchor within 8 px, audio left out;
// among equally near anchors the later one in the list wins.
SnapResult snapTimeMs(const ProjectState& project, const std::string& excludeClipId, double timeMs, double pxPerMs,
                      std::optional<double> playheadSnapAnchorMs = std::nullopt);

// A moved clip of the GPS staging row snapped by either edge; ms is its new start.
SnapResult snapGpsClipStartMs(const ProjectState& project, const GpsStagingClip& clip, double candidateStartMs,
                              double pxPerMs, double dragStartMs);

// The split tool's line: the playhead within 10 px, nothing else.
SnapResult snapSplitTimeMs(double playheadMs, double timeMs, double pxPerMs);

// ---- Overlay clips: anchors of other clips from 4 px, the effective playhead from 8 px.

// The overlay snaps' anchors: the effective playhead, audio clips in, GPS staging clips out.
std::vector<double> overlaySnapAnchorsMs(const ProjectState& project, const std::string& clipId);

// A trimmed edge at `timeMs`, which was at `originMs` when the drag began, kept within
// [lowerMs, upperMs]. An anchor the edge has passed is released; one it began on holds only
// while the edge stays within 0.5 ms of it.
SnapResult snapOverlayEdgeMs(const std::vector<double>& anchorsMs, double effectivePlayheadMs, double timeMs,
                             double originMs, double lowerMs, std::optional<double> upperMs, double pxPerMs);

// A moved clip of `durationMs` at start `startMs`, which began at `originStartMs`, snapped by its
// start or end edge (the end on a tie) so that its start stays within [0, maxStartMs].
SnapResult snapOverlayMoveStartMs(const std::vector<double>& anchorsMs, double effectivePlayheadMs, double startMs,
                                  double originStartMs, double durationMs, double maxStartMs, double pxPerMs);

}  // namespace orvelle
