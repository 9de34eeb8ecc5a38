#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlays/model/overlay_catalog.h"
#include "state/model/telemetry_source.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

class ProjectState;
class TelemetryState;

// What one overlay draws at one timeline instant: the snapshot and the track and altitude points
// of its history. The lists are a dataset's or a stitched span's own, shared and never modified.
struct TimelineTelemetryView {
    TelemetrySnapshot snapshot;
    TelemetryTrackPoints trackPoints = emptySharedList<TelemetryTrackPoint>();
    TelemetryAltitudePoints altitudePoints = emptySharedList<TelemetryAltitudePoint>();
};

// Where one window's points were placed in a stitched span.
struct StitchedTelemetryWindowMetric {
    std::string clipId;
    std::string assetId;
    bool fullRecording = false;
    double sourceStartMs = 0.0;
    // Stitched time at which the window begins.
    double offsetMs = 0.0;
    // Position and odometer at which the window's points were attached.
    double xBaseM = 0.0;
    double yBaseM = 0.0;
    double odometerBaseMiles = 0.0;
    // The window's own first point inside its range (0 when it has none).
    double firstXM = 0.0;
    double firstYM = 0.0;
    double firstOdometerMiles = 0.0;
};

// The tracks of consecutive clips of one recording joined into one continuous track, in stitched
// time, so that a map or a trip gauge does not jump at a cut. Immutable; held as Ptr.
struct StitchedTelemetrySpan {
    using Ptr = std::shared_ptr<const StitchedTelemetrySpan>;

    TelemetryTrackPoints trackPoints = emptySharedList<TelemetryTrackPoint>();
    TelemetryAltitudePoints altitudePoints = emptySharedList<TelemetryAltitudePoint>();
    std::vector<StitchedTelemetryWindowMetric> windowMetrics;
    // The first window's dataset's own lists, shown when nothing was joined.
    TelemetryTrackPoints fallbackTrackPoints = emptySharedList<TelemetryTrackPoint>();
    TelemetryAltitudePoints fallbackAltitudePoints = emptySharedList<TelemetryAltitudePoint>();

    // The view of `clip` with the joined lists: the snapshot's position, odometer and track
    // coordinates moved into the span's frame by the clip's window metric.
    TimelineTelemetryView viewFor(const VideoClip& clip, const TelemetrySnapshot& snapshot) const;
};

// Joins the windows' track and altitude points: each window's points inside its range (0.5 ms
// slack) are shifted to follow the previous window's in time, position and odometer; speed
// fractions of the joined track run from 0 to its top speed.
StitchedTelemetrySpan::Ptr buildStitchedTelemetrySpan(const std::vector<TelemetryWindow>& windows);

// Joined spans by window set. An export run owns one for its whole duration: a window set is
// joined once however many frames show it. Never evicted; dropped with its owner.
class TimelineTelemetryViewCache {
public:
    // One part per window, joined with "|": clip id, asset id, data mode name, source start and
    // end with three decimals, "1" or "0" for a full-recording window, joined with ":".
    static std::string keyFor(const std::vector<TelemetryWindow>& windows);

    // The span of the windows (joined on the first request) and its view of `clip`.
    TimelineTelemetryView viewFor(const VideoClip& clip, const TelemetrySnapshot& snapshot,
                                  const std::vector<TelemetryWindow>& windows);

    std::size_t size() const { return spans_.size(); }

private:
    std::map<std::string, StitchedTelemetrySpan::Ptr> spans_;
};

// True when the overlay draws a history of the track (map, trip and endurance dashes, track
// outline, altitude graph, the snow displays); false for other overlays and for none.
bool overlayClipUsesTrackHistory(const OverlayClip* overlayClip);

// The windows of the run of joined clips around sortedClips[clipIndex] (clips in timeline
// order). Full recording: one window per asset of the run over its whole recording. Overlay span:
// each clip's range cut to the overlay's bounds when given. Empty when a clip of the run has no
// dataset in the telemetry state. With a track history, the windows are widened across joins
// (ProjectState::stitchTelemetryWindows).
std::vector<TelemetryWindow> collectTelemetryWindows(std::size_t clipIndex, bool usesTrackHistory,
                                                     const std::vector<VideoClip::Ptr>& sortedClips,
                                                     OverlayDataRange dataRange, const ProjectState& projectState,
                                                     std::optional<double> overlayEndMs,
                                                     std::optional<double> overlayStartMs,
                                                     const TelemetryState& telemetryState);

// The view of one overlay at one timeline time: the telemetry source under the time (the caller's
// base snapshot with the active dataset's lists when there is none), its snapshot, and, for a
// clip that joins its neighbours, the stitched track. An export passes its cache; without one
// the preview's joined spans are kept, keyed by window set and dataset identity, for as long as
// the datasets live. A time that is not finite gives the no-source view. UI thread only.
TimelineTelemetryView resolveTimelineTelemetryView(OverlayDataRange dataRange, ProjectState& projectState,
                                                   const TelemetrySnapshot& baseSnapshot,
                                                   const TelemetryState& telemetryState, double timelineMs,
                                                   TimelineTelemetryViewCache* cache = nullptr,
                                                   const OverlayClip* overlayClip = nullptr);

}  // namespace orvelle
