/*
 * Works out what to paint over one output frame. timelineCompositeFrameAt bisects the plan for the
 * frame's segment, then derives two instants from the offset into it: one picks the active clips
 * and their local times, the other the telemetry. A single uncalibrated snapshot is looked up and
 * passed through a callback into the layout step, where each overlay's view is resolved from it
 * and then calibrated. overlayLayoutsFor also works without a time or telemetry, for placement
 * alone.
 */
#include "export/model/timeline_composite_frames.h"

#include <algorithm>
#include <cmath>

#include "export/model/overlay_frame_time.h"
#include "export/model/single_source_frames.h"
#include "overlays/model/overlay_catalog.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

namespace {

// Null settings leave the snapshot as it is. Calibration comes after the view is resolved, so the
// snapshot passed to resolveTimelineTelemetryView must still be the raw one.
TelemetrySnapshot calibrated(const AviationOverlaySettings::Ptr& settings, const TelemetrySnapshot& snapshot) {
    return settings ? applyAttitudeCalibration(*settings, snapshot) : snapshot;
}

// The plan segment whose frames hold `frameIndex`; the plan is ordered by start frame.
const TimelineCompositeExportSegment* segmentHolding(const std::vector<TimelineCompositeExportSegment>& plan,
                                                     int64_t frameIndex) {
    // Finds the first segment starting after the frame, so the one before it is the candidate.
    // With starts 0, 30 and 75, frame 30 finds 75 and steps back to 30.
    const auto after = std::upper_bound(
        plan.begin(), plan.end(), frameIndex,
        [](int64_t index, const TimelineCompositeExportSegment& segment) { return index < segment.startFrame; });
    // Also covers an empty plan; stepping back from begin() would be undefined.
    if (after == plan.begin()) {
        return nullptr;
    }
    const TimelineCompositeExportSegment& segment = *std::prev(after);
    return frameIndex < segment.startFrame + segment.frameCount ? &segment : nullptr;
}

}  // namespace

const TimelineCompositeFrame& TimelineCompositeFrame::empty() {
    static const TimelineCompositeFrame frame{std::make_shared<const TelemetrySnapshot>(),
                                              emptySharedList<TelemetryTrackPoint>(),
                                              emptySharedList<TelemetryAltitudePoint>(),
                                              {}};
    return frame;
}

std::vector<OverlayClip::Ptr> overlayClipsActiveAt(const TimelineResolver& resolver, double timelineMs) {
    std::vector<OverlayClip::Ptr> active;
    for (const OverlayClip::Ptr& clip : *resolver.timeline()->overlayClips) {
        // The end is exclusive, so of two clips meeting at 5000 ms only the later one is active at
        // 5000.
        if (clip->timelineStartMs <= timelineMs && timelineMs < clip->timelineEndMs) {
            active.push_back(clip);
        }
    }
    // Paint order follows this order; an unstable sort could swap overlapping clips of one track.
    std::stable_sort(active.begin(), active.end(), [](const OverlayClip::Ptr& a, const OverlayClip::Ptr& b) {
        return a->trackIndex < b->trackIndex;
    });
    return active;
}

std::vector<CompositeOverlayLayout> overlayLayoutsFor(const std::vector<OverlayClip::Ptr>& clips, int64_t height,
                                                      int64_t width, const OverlayLayoutOptions& options) {
    std::vector<CompositeOverlayLayout> layouts;
    layouts.reserve(clips.size());
    for (const OverlayClip::Ptr& clip : clips) {
        // The result can be shorter than `clips`, so match layouts by overlayId, not by position.
        if (clip->surface != OverlaySurface::video) {
            continue;
        }
        CompositeOverlayLayout layout;
        layout.overlayId = clip->overlayId;
        // Width goes before height here, the reverse of this function's own parameters; both are
        // plain numbers, so a swap would compile.
        placeCompositeOverlay(layout, clip->offset.dx, clip->offset.dy, clip->size.w, clip->size.h,
                              static_cast<double>(width), static_cast<double>(height));
        if (options.telemetryViewFor) {
            const TimelineTelemetryView view = options.telemetryViewFor(*clip);
            layout.snapshot = std::make_shared<const TelemetrySnapshot>(calibrated(options.settings, view.snapshot));
            layout.trackPoints = view.trackPoints;
            layout.altitudePoints = view.altitudePoints;
        }
        // Without a time each clip is placed at its own start, which makes its local time 0. At
        // 12500 ms a clip starting at 12000 has local time 500.
        const double timelineMs = options.timelineMs.value_or(clip->timelineStartMs);
        layout.localTimeMs = timelineMs - clip->timelineStartMs;
        if (clip->text) {
            if (options.timelineMs) {
                layout.textTiming =
                    TextClipTiming{layout.localTimeMs, std::max(clip->timelineEndMs - clip->timelineStartMs, 0.0)};
            }
            layout.videoHeight = static_cast<double>(height);
        }
        layout.stopwatch = clip->stopwatch;
        layout.text = clip->text;
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

// overlayLayoutsFor repeats only the surface test, so hidden tracks and ids unknown to the
// catalogue must be dropped with this check first.
bool isExportedOverlayClip(const OverlayClip& clip, const ProjectState& project) {
    return clip.surface == OverlaySurface::video && project.isOverlayTrackVisible(clip.trackIndex) &&
           overlayDefinitionById(clip.overlayId) != nullptr;
}

TimelineCompositeFrame timelineCompositeFrameAt(const TimelineCompositeFrameSource& source, int64_t frameIndex) {
    const TimelineCompositeExportSegment* segment = segmentHolding(*source.plan, frameIndex);
    if (!segment) {
        return TimelineCompositeFrame::empty();
    }
    if (source.throwIfCanceled) {
        source.throwIfCanceled();
    }
    ProjectState& project = *source.project;
    const TelemetryState& telemetry = *source.telemetry;
    const VideoClip& clip = *segment->clip;

    // Held inside the clip, so both halves of a transition show the overlap's overlays.
    const double clipLengthMs = std::max(clip.sourceOutMs - clip.sourceInMs, 0.0);
    // Stays 0.001 ms short of the exclusive end: in a 2000 ms clip, offsets of 2000 and above are
    // held at 1999.999.
    const double lastMs = std::max(clipLengthMs - 0.001, 0.0);
    const int64_t frameOffset = frameIndex - segment->startFrame;
    // The plan's clip is already cut to the segment, so its start is the segment's. Frame 80 of a
    // segment that starts at frame 75 and 3000 ms, with 40 ms frames, shows 3000 + 5 * 40 = 3200
    // ms.
    const double t = clip.timelineStartMs + std::min(static_cast<double>(frameOffset) * source.frameDurationMs, lastMs);

    // The telemetry is the one of the source picture this frame is drawn over, the instant the
    // preview shows that picture at.
    const auto clipDataset = telemetry.cachedDatasetFor(QString::fromStdString(clip.assetId));
    const double pictureMs =
        overlayFrameSourceMs(clip.sourceInMs, frameOffset, source.frameDurationMs,
                             sourceFrameRate(clipDataset.get(), project.assetById(clip.assetId).get()));
    // Moves the picture's source time back onto the timeline. With the in point at 10000 and the
    // clip at 3000, a picture at 10190 gives 3190; one before the in point gives 3000.
    const double telemetryMs = clip.timelineStartMs + std::clamp(pictureMs - clip.sourceInMs, 0.0, lastMs);

    const TelemetryDataMode mode = telemetry.dataMode();
    TelemetrySnapshot snapshot;
    // The project's own telemetry wins; the clip's dataset is asked only when that has none, and
    // with neither the snapshot stays default-constructed.
    if (std::optional<TelemetrySnapshot> timelineSnapshot =
            project.telemetrySnapshotAtTimelineMs(mode, telemetryMs)) {
        snapshot = std::move(*timelineSnapshot);
    } else if (clipDataset) {
        // Converting back from telemetryMs keeps the clamp above in force. The time is rounded to
        // whole milliseconds before scaling: 10190.4 becomes 10190, then 10190000.
        const double sourceMs = std::round(clip.sourceInMs + (telemetryMs - clip.timelineStartMs));
        snapshot = clipDataset->snapshotAt(sourceMs * 1000.0, mode);
    }

    const TimelineTelemetryView frameView = resolveTimelineTelemetryView(OverlayDataRange::fullRecording, project,
                                                                         snapshot, telemetry, telemetryMs, source.cache);

    // Visibility follows the frame's time t, not telemetryMs, which can differ from it.
    std::vector<OverlayClip::Ptr> active = overlayClipsActiveAt(project.resolver(), t);
    std::erase_if(active, [&](const OverlayClip::Ptr& overlay) { return !isExportedOverlayClip(*overlay, project); });

    TimelineCompositeFrame frame;
    frame.snapshot = std::make_shared<const TelemetrySnapshot>(calibrated(source.settings, frameView.snapshot));
    frame.trackPoints = frameView.trackPoints;
    frame.altitudePoints = frameView.altitudePoints;
    // Frames without overlays still carry telemetry, and return before the settings are
    // dereferenced.
    if (active.empty()) {
        return frame;
    }
    const MapOverlaySettings& mapSettings = *source.settings->mapSettings();
    // The callback refers to locals of this function, so it must not be kept beyond this call.
    frame.layouts = overlayLayoutsFor(
        active, source.height, source.width,
        {.settings = source.settings, .timelineMs = t, .telemetryViewFor = [&](const OverlayClip& overlay) {
             const OverlayDataRange range =
                 effectiveOverlayDataRange(overlay.overlayId, overlay.dataRange, mapSettings);
             return resolveTimelineTelemetryView(range, project, snapshot, telemetry, telemetryMs, source.cache,
                                                 &overlay);
         }});
    return frame;
}

}  // namespace orvelle
