#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "export/model/composite_overlay_layout.h"
#include "export/model/timeline_composite_segments.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "state/model/timeline_telemetry_view.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "timeline/model/overlay_clip.h"
#include "timeline/model/timeline_resolver.h"

// The overlay side of the timeline export: which overlay clips show at an output frame, where
// they sit and what telemetry they show. Built on the UI thread, one frame after the other, from
// the records the export captured when it started.

namespace orvelle {

class ProjectState;
class TelemetryState;

// The overlay state of one output frame. `layouts` are in paint order (later over earlier).
struct TimelineCompositeFrame {
    // With the attitude calibration applied.
    TelemetrySnapshot::Ptr snapshot;
    TelemetryTrackPoints trackPoints = emptySharedList<TelemetryTrackPoint>();
    TelemetryAltitudePoints altitudePoints = emptySharedList<TelemetryAltitudePoint>();
    std::vector<CompositeOverlayLayout> layouts;

    // The frame outside every segment: the all-zero snapshot and nothing to draw.
    static const TimelineCompositeFrame& empty();
};

// The overlay clips of the resolver's timeline active at `timelineMs` (start <= t < end), by
// overlay track ascending; clips of one track keep their stored order.
std::vector<OverlayClip::Ptr> overlayClipsActiveAt(const TimelineResolver& resolver, double timelineMs);

struct OverlayLayoutOptions {
    // The settings whose attitude calibration applies to the clips' snapshots.
    AviationOverlaySettings::Ptr settings;
    // The instant drawn; absent: placement only (each clip at its own start).
    std::optional<double> timelineMs;
    // The telemetry each clip shows; absent: none.
    std::function<TimelineTelemetryView(const OverlayClip& clip)> telemetryViewFor;
};

// The layouts of the clips on the video surface (others are skipped), in list order, on a
// width x height frame: offset and size are fractions of the frame, square gauges take the larger
// side both ways. A text clip gets its timing (with a time) and the frame height as its reference.
std::vector<CompositeOverlayLayout> overlayLayoutsFor(const std::vector<OverlayClip::Ptr>& clips, int64_t height,
                                                      int64_t width, const OverlayLayoutOptions& options = {});

// Whether the timeline export draws the clip: on the video surface, on a visible overlay track,
// and a catalogue overlay.
bool isExportedOverlayClip(const OverlayClip& clip, const ProjectState& project);

// What the frames of one timeline export are built from: the project and telemetry as they were
// when it started (private copies), the overlay settings of that moment, the plan and the view
// cache that serves all its frames.
struct TimelineCompositeFrameSource {
    ProjectState* project = nullptr;
    const TelemetryState* telemetry = nullptr;
    AviationOverlaySettings::Ptr settings;
    const std::vector<TimelineCompositeExportSegment>* plan = nullptr;
    double frameDurationMs = 0.0;
    int64_t width = 2;
    int64_t height = 2;
    TimelineTelemetryViewCache* cache = nullptr;
    std::function<void()> throwIfCanceled;
};

// The overlay state of output frame `frameIndex`: the segment holding it (bisection over the
// plan), the timeline time it shows (held inside the segment's clip), the telemetry there
// (the timeline's source, else the clip's own dataset, else zeros) and the layouts of the exported
// overlay clips active then. A frame outside the plan is the empty frame. Runs the cancel check
// once per frame inside the plan. UI thread.
TimelineCompositeFrame timelineCompositeFrameAt(const TimelineCompositeFrameSource& source, int64_t frameIndex);

}  // namespace orvelle
