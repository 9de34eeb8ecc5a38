/*
 * Loads a saved project once, plans its segments, and then works out the overlays of single frames
 * with the export's own code. Both queries rebuild the frame's state through one helper from the
 * kept plan, so the boxes reported and the pixels painted come from the same layouts. A load or
 * planning failure is kept as text, and from then on both queries return empty results. A separate
 * function blends such an overlay image onto a picture.
 */
#include "desktop/overlays_painted_alone.h"

#include <QPainter>

#include <cmath>
#include <exception>

#include "export/model/timeline_composite_frames.h"
#include "export/model/timeline_composite_segments.h"
#include "export/paint/composite_overlay_frame.h"
#include "map/paint/map_overlay_painters.h"
#include "project/model/project_storage.h"
#include "state/model/project_state.h"
#include "state/model/timeline_telemetry_view.h"
#include "support/held_telemetry.h"

namespace orvelle::testing {

struct OverlaysPaintedAlone::Plan {
    std::vector<TimelineCompositeExportSegment> segments;
    AviationOverlaySettings::Ptr settings;
    // Mutable because the const queries hand it on by non-const reference; it is kept between
    // calls for the life of the object.
    mutable TimelineTelemetryViewCache cache;
};

OverlaysPaintedAlone::OverlaysPaintedAlone(const QString& projectFile, QSize frame, int fps)
    : frame_(frame), fps_(fps), telemetry_(std::make_unique<HeldTelemetry>()),
      project_(std::make_unique<ProjectState>(nullptr)), plan_(std::make_unique<Plan>()) {
    // Anything derived from std::exception that is thrown while reading, loading or planning ends
    // up in failure_, so the constructor returns normally and callers have to check failure().
    try {
        const Project::Ptr project = readStoredProject(projectFile).project;
        project_->loadProject(*project);
        plan_->settings = project->aviation;
        MediaAssetsById assets;
        for (const MediaAsset::Ptr& asset : *project_->assets()) assets.emplace(asset->assetId, asset);
        // The frame length is divided as a double: 30 fps gives 33.33 ms, where integer division
        // would give 33 and drift. frameOf has to use the same length, or frame indexes would not
        // match the plan.
        plan_->segments = buildTimelineCompositeSegments(assets, project_->resolver(),
                                                         project_->timeline()->transitions, 1000.0 / fps_);
        if (plan_->segments.empty()) failure_ = QStringLiteral("the project plans no frames");
    } catch (const std::exception& error) {
        failure_ = QString::fromUtf8(error.what());
    }
}

// Defined here because the header only declares the types behind the unique_ptr members, and
// deleting them needs the full definitions.
OverlaysPaintedAlone::~OverlaysPaintedAlone() = default;

namespace {

TimelineCompositeFrame frameOf(ProjectState& project, const TelemetryState& telemetry,
                               const std::vector<TimelineCompositeExportSegment>& segments,
                               const AviationOverlaySettings::Ptr& settings, TimelineTelemetryViewCache& cache,
                               QSize frame, int fps, int64_t frameIndex) {
    // Holds addresses of the caller's objects, so they have to outlive the call below.
    const TimelineCompositeFrameSource source{.project = &project,
                                              .telemetry = &telemetry,
                                              .settings = settings,
                                              .plan = &segments,
                                              .frameDurationMs = 1000.0 / fps,
                                              .width = frame.width(),
                                              .height = frame.height(),
                                              .cache = &cache,
                                              .throwIfCanceled = {}};
    return timelineCompositeFrameAt(source, frameIndex);
}

}  // namespace

std::vector<PlacedOverlay> OverlaysPaintedAlone::placedAt(int64_t frameIndex) const {
    std::vector<PlacedOverlay> placed;
    if (!failure_.isEmpty()) return placed;
    const TimelineCompositeFrame state = frameOf(*project_, telemetry_->state(), plan_->segments, plan_->settings,
                                                 plan_->cache, frame_, fps_, frameIndex);
    for (const CompositeOverlayLayout& layout : state.layouts) {
        // Layout coordinates are fractional and get rounded to whole pixels, so a left edge of
        // 10.6 is reported as 11.
        placed.push_back({layout.overlayId, QRectF(layout.left, layout.top, layout.width, layout.height).toRect()});
    }
    return placed;
}

QImage OverlaysPaintedAlone::paintedAt(int64_t frameIndex, QPoint shift) const {
    if (!failure_.isEmpty()) return {};
    TimelineCompositeFrame state = frameOf(*project_, telemetry_->state(), plan_->segments, plan_->settings,
                                           plan_->cache, frame_, fps_, frameIndex);
    // Shifted before the painters are made, because they take the layouts as well as the paint
    // call does, and both have to see the same positions.
    for (CompositeOverlayLayout& layout : state.layouts) {
        layout.left += shift.x();
        layout.top += shift.y();
    }
    const OverlayFramePainters painters =
        overlayFramePainters(state.altitudePoints, plan_->settings, state.layouts, state.snapshot, state.trackPoints,
                             {}, &mapOverlayPainters());
    // The region is the whole frame from its top left corner, so image coordinates equal frame
    // coordinates.
    return paintOverlayImage(painters, state.layouts, OverlayRegion{0, 0, frame_.width(), frame_.height()});
}

QImage laidOver(const QImage& picture, const QImage& overlay) {
    // The conversion leaves the caller's picture untouched and gives an opaque image to blend
    // onto. The overlay is drawn unscaled at the origin, so its pixels have to line up with the
    // picture's.
    QImage result = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(0, 0), overlay);
    // Ends painting before the image is returned, so no painter is still active on it.
    painter.end();
    return result;
}

}  // namespace orvelle::testing
